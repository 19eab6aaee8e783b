// An action on a Collection that the sidebar asked the browser for ("Delete
// Collection", "Rename", …). The sidebar lists its own copy of the
// workspace's Collections, so a press can reach a browser that has only
// just mounted and not listed them yet: the request waits for that listing
// rather than being dropped, and a Collection the listing does not hold is
// said, never passed over in silence.

import { useEffect, useRef } from "react";
import { toast } from "sonner";
import type { HostedCollection } from "./hosted-collections";
import type { CloudState } from "./workspace-model";

export interface CollectionActionRequest {
  collectionId: string;
  action: string;
  requestId: string;
}

export interface CollectionListing {
  state: CloudState;
  /** A listing is under way whose answer may still bring the Collection. */
  refreshing: boolean;
  /** Why the last listing failed, in the user's words, or null. */
  banner: string | null;
  collections: readonly HostedCollection[];
  /** Lists the Collections again (forced: a listing begun before does not count). */
  refresh(forced: boolean): void;
}

/** What the browser does with a request: act on a listed Collection, wait, or say why it cannot. */
export function judgeCollectionRequest(listing: CollectionListing, collectionId: string): { kind: "act"; collection: HostedCollection } | { kind: "wait" } | { kind: "refuse"; reason: string } {
  const found = listing.collections.find((c) => c.id === collectionId);
  if (found) return { kind: "act", collection: found };
  if (listing.state === "loading" || listing.refreshing) return { kind: "wait" };
  if (listing.state === "signed-out") return { kind: "refuse", reason: "Sign in to Quillory to manage this Collection." };
  if (listing.state === "unavailable" && listing.banner) return { kind: "refuse", reason: listing.banner };
  return { kind: "refuse", reason: "This Collection is no longer available in the active workspace." };
}

/**
 * Carries out each request once: at once when the Collection is listed,
 * else when the listing under way answers. A Collection the browser's
 * settled listing lacks is listed once more first: the sidebar's own
 * listing may be the newer one. Every request is reported handled, after it
 * acted or said why it could not.
 */
export function useCollectionActionRequest(request: CollectionActionRequest | null | undefined, listing: CollectionListing, run: (c: HostedCollection, action: string) => void, handled?: (requestId: string) => void): void {
  const done = useRef(new Set<string>());
  const relisted = useRef(new Set<string>());
  const latest = useRef({ listing, run, handled });
  latest.current = { listing, run, handled };
  const { state, refreshing, collections } = listing;
  useEffect(() => {
    if (!request || done.current.has(request.requestId)) return;
    const { listing: now, run: act, handled: report } = latest.current;
    const verdict = judgeCollectionRequest(now, request.collectionId);
    if (verdict.kind === "wait") return;
    if (verdict.kind === "refuse" && now.state !== "signed-out" && !relisted.current.has(request.requestId)) {
      relisted.current.add(request.requestId);
      now.refresh(true);
      return;
    }
    done.current.add(request.requestId);
    if (verdict.kind === "act") act(verdict.collection, request.action);
    else toast.error("Could not open this Collection", { description: verdict.reason });
    report?.(request.requestId);
  }, [request, state, refreshing, collections]);
}
