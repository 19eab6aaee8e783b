import { act, renderHook, waitFor } from "@testing-library/react";
import { describe, expect, it } from "vitest";
import { signedInWorkspaceHost } from "../test/host";
import { useHostedState } from "../dashboard/hosted-state";
import { invalidateCollections, listingSettled, ListingSuperseded, loadCollections } from "./collection-listing";
import { useWorkspaceData } from "./use-workspace-data";

const PAGES = 3;

/** A workspace of three full pages of Collections; `gate`, when set, holds every page's answer until opened. */
function workspace() {
  const host = signedInWorkspaceHost();
  const asked: { key: string; page: number }[] = [];
  let gate: Promise<void> | null = null;
  let open: () => void = () => {};
  host.handlePartial("list_quillory_folders", async (args) => {
    const request = args.request as { context: { workspaceId: string }; page: number };
    asked.push({ key: request.context.workspaceId, page: request.page });
    if (gate) await gate;
    const folders = Array.from({ length: 100 }, (_, i) => ({ id: `${request.context.workspaceId}-${request.page}-${i}`, name: `C ${request.page}.${i}`, permission: "private", parent: null }));
    return { authenticated: true, hasMore: request.page < PAGES, folders };
  });
  return {
    host,
    asked,
    hold() {
      gate = new Promise<void>((resolve) => (open = resolve));
    },
    release() {
      gate = null;
      open();
    },
  };
}

function sidebarAndBrowser() {
  return renderHook(() => {
    const hosted = useHostedState();
    const data = useWorkspaceData({ onRefresh: hosted.sync });
    return { hosted, data };
  });
}

describe("one Collection listing at a time", () => {
  it("the sidebar and the workspace browser starting together page through the workspace once", async () => {
    const w = workspace();
    const { result } = sidebarAndBrowser();
    await waitFor(() => expect(result.current.hosted.collections).toHaveLength(PAGES * 100));
    await waitFor(() => expect(result.current.data.collections).toHaveLength(PAGES * 100));
    expect(w.asked.map((a) => a.page)).toEqual([1, 2, 3]);
  });

  it("a sign-in seen by both views while the list pages starts one new listing, and the old one stops", async () => {
    const w = workspace();
    w.hold();
    const { result } = sidebarAndBrowser();
    await waitFor(() => expect(w.asked).toHaveLength(1));
    await act(async () => w.host.deliver("auth-completed", null));
    w.release();
    await waitFor(() => expect(result.current.hosted.collections).toHaveLength(PAGES * 100));
    await waitFor(() => expect(result.current.data.collections).toHaveLength(PAGES * 100));
    // The first listing's page 1, then the new listing's three pages.
    expect(w.asked.map((a) => a.page)).toEqual([1, 1, 2, 3]);
  });

  it("a caller of a listing that was started over gets the newer answer; one for another workspace gets none", async () => {
    const w = workspace();
    localStorage.setItem("selected_workspace", "a");
    w.hold();
    const first = loadCollections();
    const joined = loadCollections();
    await waitFor(() => expect(w.asked).toHaveLength(1));
    invalidateCollections();
    w.release();
    const [a, b] = await Promise.all([first, joined]);
    expect(a.collections).toHaveLength(PAGES * 100);
    expect(b).toBe(a);
    expect(w.asked.map((x) => `${x.key}${x.page}`)).toEqual(["a1", "a1", "a2", "a3"]);

    w.asked.length = 0;
    localStorage.setItem("selected_workspace", "c");
    w.hold();
    const stale = loadCollections();
    await waitFor(() => expect(w.asked).toHaveLength(1));
    localStorage.setItem("selected_workspace", "b");
    const other = loadCollections();
    w.release();
    await expect(stale).rejects.toBeInstanceOf(ListingSuperseded);
    expect((await other).collections[0]?.id).toBe("b-1-0");
    expect(w.asked.map((x) => `${x.key}${x.page}`)).toEqual(["c1", "b1", "b2", "b3"]);
  });

  it("a request right after a listing answered takes that answer, until the list is declared out of date", async () => {
    const w = workspace();
    const first = await loadCollections();
    expect(await loadCollections()).toBe(first);
    expect(w.asked).toHaveLength(PAGES);
    invalidateCollections();
    expect(await loadCollections()).not.toBe(first);
    expect(w.asked).toHaveLength(2 * PAGES);
  });

  it("work that pages through the same rows waits until no listing is under way, a restarted one included", async () => {
    const w = workspace();
    w.hold();
    const listing = loadCollections();
    let settled = false;
    void listingSettled().then(() => (settled = true));
    await waitFor(() => expect(w.asked).toHaveLength(1));
    invalidateCollections();
    await new Promise((resolve) => setTimeout(resolve, 10));
    expect(settled).toBe(false);
    w.release();
    await listing;
    await waitFor(() => expect(settled).toBe(true));
  });

  it("a failed page fails every caller of that listing, and the next request lists again", async () => {
    const w = workspace();
    let failing = true;
    const pages = w.host;
    const answers: unknown[] = [];
    pages.handlePartial("list_quillory_folders", (args) => {
      answers.push(args);
      if (failing) throw new Error("Quillory request failed");
      return { authenticated: true, hasMore: false, folders: [{ id: "x", name: "X", permission: "private", parent: null }] };
    });
    await expect(Promise.all([loadCollections(), loadCollections()])).rejects.toThrow("Quillory request failed");
    expect(answers).toHaveLength(1);
    failing = false;
    expect((await loadCollections()).collections.map((c) => c.id)).toEqual(["x"]);
  });
});
