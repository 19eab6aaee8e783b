import { renderHook } from "@testing-library/react";
import { describe, expect, it, vi } from "vitest";
import { useCollectionActionRequest, type CollectionListing } from "./collection-action-request";
import type { HostedCollection } from "./hosted-collections";

const toasts = vi.hoisted(() => ({ error: vi.fn() }));
vi.mock("sonner", () => ({ toast: toasts }));

const PRODUCT: HostedCollection = { id: "11", name: "Product", parent: null, permission: "shared", createdByCurrentUser: true, canManage: true };
const REQUEST = { collectionId: "11", action: "delete", requestId: "11:delete:1" };

describe("a Collection action the browser's listing does not hold yet", () => {
  it("lists once more when the settled listing lacks it, then acts on what that listing brings", () => {
    const run = vi.fn();
    const handled = vi.fn();
    const refresh = vi.fn();
    const listing = (members: Partial<CollectionListing>): CollectionListing => ({ state: "fresh", refreshing: false, banner: null, collections: [], refresh, ...members });
    const { rerender } = renderHook((l: CollectionListing) => useCollectionActionRequest(REQUEST, l, run, handled), { initialProps: listing({}) });
    expect(refresh).toHaveBeenCalledWith(true);
    expect(run).not.toHaveBeenCalled();
    expect(handled).not.toHaveBeenCalled();
    rerender(listing({ refreshing: true }));
    rerender(listing({ collections: [PRODUCT] }));
    expect(run).toHaveBeenCalledWith(PRODUCT, "delete");
    expect(handled).toHaveBeenCalledWith("11:delete:1");
    // Handled once: a later render does not act again.
    rerender(listing({ collections: [PRODUCT, { ...PRODUCT, id: "12" }] }));
    expect(run).toHaveBeenCalledTimes(1);
    expect(refresh).toHaveBeenCalledTimes(1);
    expect(toasts.error).not.toHaveBeenCalled();
  });
});
