import { describe, expect, it } from "vitest";
import { EntityPageCache, entityKey, entityPageKey, type CachedEntityPage } from "./entity-pages";
import { asCloudRecording } from "./workspace-model";

const page = (n: number, title: string): CachedEntityPage => ({
  record: { cacheKey: entityPageKey("person", "p1", n, "local:1"), folderId: null, filter: { participantIds: ["p1"] }, page: n, pageSize: 100, hasMore: false, totalCount: 1 },
  recordings: [asCloudRecording({ id: String(400 + n), publicId: `p${400 + n}`, title })!],
});

function deferred() {
  let resolve!: (p: CachedEntityPage) => void;
  let reject!: (e: Error) => void;
  const promise = new Promise<CachedEntityPage>((res, rej) => ((resolve = res), (reject = rej)));
  return { promise, resolve, reject };
}

describe("the entity page cache", () => {
  it("keys a page by the context, the entity and the page number", () => {
    expect(entityPageKey("space", "11", 2, "staging:7")).toBe("staging:7|space:11|page:2");
    expect(entityKey("series", "uid@cal", "production:1")).toBe("production:1|series:uid@cal");
  });

  it("reads a page once while it is asked for again, and keeps it", async () => {
    const cache = new EntityPageCache();
    const key = entityPageKey("person", "p1", 1, "local:1");
    const read = deferred();
    let reads = 0;
    const fetch = () => ((reads += 1), read.promise);
    const first = cache.load(key, fetch);
    const second = cache.load(key, fetch);
    expect(cache.isLoading(key)).toBe(true);
    read.resolve(page(1, "Analytical review"));
    expect((await first).recordings[0]!.title).toBe("Analytical review");
    expect(await second).toBe(await first);
    expect(await cache.load(key, fetch)).toBe(await first);
    expect(reads).toBe(1);
    expect(cache.isLoading(key)).toBe(false);
    // Bypassing reads again and keeps the new page.
    await cache.load(key, () => Promise.resolve(page(1, "Renamed review")), true);
    expect(cache.get(key)!.recordings[0]!.title).toBe("Renamed review");
  });

  it("keeps nothing of a failed read, nor of a read that answers after the cache was emptied", async () => {
    const cache = new EntityPageCache();
    const key = entityPageKey("person", "p1", 1, "local:1");
    await expect(cache.load(key, () => Promise.reject(new Error("Sign in to load Quillory recordings")))).rejects.toThrow("Sign in to load Quillory recordings");
    expect(cache.get(key)).toBeNull();

    const late = deferred();
    const pending = cache.load(key, () => late.promise);
    cache.clear();
    late.resolve(page(1, "From the old workspace"));
    await pending;
    expect(cache.get(key)).toBeNull();
    // A new read is not joined to the dropped one.
    await cache.load(key, () => Promise.resolve(page(1, "Fresh")));
    expect(cache.get(key)!.recordings[0]!.title).toBe("Fresh");
  });

  it("forgets one entity's pages and ids, not another's", async () => {
    const cache = new EntityPageCache();
    const a = entityKey("space", "11", "local:1");
    const b = entityKey("space", "110", "local:1");
    await cache.load(`${a}|page:1`, () => Promise.resolve(page(1, "A")));
    await cache.load(`${b}|page:1`, () => Promise.resolve(page(1, "B")));
    cache.setIds(a, ["301"]);
    cache.forget(a);
    expect([cache.get(`${a}|page:1`), cache.idsOf(a)]).toEqual([null, null]);
    expect(cache.get(`${b}|page:1`)).not.toBeNull();
  });
});
