// The server pages of the opened Collections, people, companies and series,
// kept while the snapshot they were read under stands: going back to an
// entity shows its pages at once instead of asking again. A page is read
// once however often it is asked for meanwhile; a refresh of the workspace
// and every reset empty the whole cache.

import { workspaceContextKey } from "../shell/workspace-context";
import type { CollectionMembership } from "./hosted-collections";
import type { CloudRecording } from "./workspace-model";

export type EntityPageKind = "space" | "person" | "company" | "series";

export interface EntityPageRecord {
  cacheKey: string;
  /** The Collection read, or the recording filter of a person, company or series. */
  folderId: string | null;
  filter: Record<string, unknown> | null;
  page: number;
  pageSize: number;
  hasMore: boolean;
  totalCount: number | null;
}

export interface CachedEntityPage {
  record: EntityPageRecord;
  recordings: CloudRecording[];
  /** A Collection's memberships on this page. */
  members?: CollectionMembership[];
}

export const entityKey = (kind: EntityPageKind, id: string, contextKey: string = workspaceContextKey()) => `${contextKey}|${kind}:${id}`;
export const entityPageKey = (kind: EntityPageKind, id: string, page: number, contextKey?: string) => `${entityKey(kind, id, contextKey)}|page:${page}`;

export class EntityPageCache {
  private readonly pages = new Map<string, CachedEntityPage>();
  private readonly loading = new Map<string, Promise<CachedEntityPage>>();
  private readonly ids = new Map<string, string[]>();
  // Bumped by every clear: a read begun before does not store into the new cache.
  private epoch = 0;

  get(key: string): CachedEntityPage | null {
    return this.pages.get(key) ?? null;
  }

  /**
   * The page under `key`: the kept one, the read under way, or a new read by
   * `fetch`. With `bypass` a kept page is read again (a read under way is
   * still shared). A failed read keeps nothing, so the next ask reads again.
   */
  load(key: string, fetch: () => Promise<CachedEntityPage>, bypass = false): Promise<CachedEntityPage> {
    const kept = bypass ? null : this.pages.get(key);
    if (kept) return Promise.resolve(kept);
    const pending = this.loading.get(key);
    if (pending) return pending;
    const epoch = this.epoch;
    const read = fetch().then((page) => {
      if (epoch === this.epoch) this.pages.set(key, page);
      return page;
    });
    this.loading.set(key, read);
    const settle = () => {
      if (this.loading.get(key) === read) this.loading.delete(key);
    };
    read.then(settle, settle);
    return read;
  }

  isLoading(key: string): boolean {
    return this.loading.has(key);
  }

  /** Drops every page of one entity (its listing changed here). */
  forget(entity: string): void {
    for (const key of [...this.pages.keys()]) if (key.startsWith(`${entity}|page:`)) this.pages.delete(key);
    this.ids.delete(entity);
  }

  /** The complete list of an entity's numeric recording ids, once all its pages are known. */
  setIds(entity: string, ids: readonly string[]): void {
    this.ids.set(entity, [...ids]);
  }

  idsOf(entity: string): string[] | null {
    return this.ids.get(entity) ?? null;
  }

  clear(): void {
    this.epoch += 1;
    this.pages.clear();
    this.loading.clear();
    this.ids.clear();
  }
}
