import { beforeEach, describe, expect, it, vi } from "vitest";
import type { MemoryTransport } from "../shell/bridge";
import { memoryHost } from "../test/host";
import { PAGINATION_STUCK, listAllCollections } from "./collection-listing";
import { refreshCloud } from "./cloud-refresh";
import { cacheKey, userIdKey } from "./offline-cache";

const NOW = Date.parse("2026-12-27T12:00:00Z");
const folder = (id: string) => ({ id, name: id, permission: "private", creatorId: "101", parent: null });

function signedInHost(): MemoryTransport {
  const host = memoryHost("dashboard");
  localStorage.setItem("selected_workspace", "1");
  localStorage.setItem("use_local_ql", "true");
  host.handle("get_auth_status", () => ({ authenticated: true, environment: "local" }));
  host.handlePartial("get_user_info", () => ({ sub: "user-1" }));
  host.handlePartial("list_quillory_recordings", () => ({ authenticated: true, recordings: [{ id: "301", publicId: "p", title: "Design review" }], hasMore: false }));
  host.handlePartial("list_quillory_folders", () => ({ authenticated: true, folders: [folder("11")], hasMore: false }));
  host.handlePartial("list_quillory_space_access", () => ({ authenticated: true, success: true, spaceId: "11", currentUserId: "101", canManage: true }));
  host.handlePartial("list_quillory_upcoming_events", () => ({ authenticated: true, events: [{ id: "e1" }], hasMore: false }));
  return host;
}

describe("a cloud refresh of the workspace browser", () => {
  beforeEach(() => vi.restoreAllMocks());

  it("is fresh when all three parts load, and keeps the offline copy for the user", async () => {
    signedInHost();
    const outcome = await refreshCloud({ previousState: "loading", previousSnapshotAt: null, shownCacheKey: null, now: () => NOW });
    expect(outcome).toMatchObject({ kind: "done", state: "fresh", snapshotAt: NOW, banner: null });
    expect(JSON.parse(localStorage.getItem(cacheKey("local", "1", "user-1"))!)).toMatchObject({ version: 2, fetchedAt: NOW, upcoming: [{ id: "e1" }] });
  });

  it("when only the upcoming meetings fail, is stale with the banner and keeps the last snapshot time", async () => {
    const host = signedInHost();
    host.handle("list_quillory_upcoming_events", () => {
      throw new Error("calendar down");
    });
    const earlier = NOW - 3_600_000;
    const outcome = await refreshCloud({ previousState: "fresh", previousSnapshotAt: earlier, shownCacheKey: null, now: () => NOW });
    expect(outcome).toMatchObject({ kind: "done", state: "stale", snapshotAt: earlier, banner: "Could not refresh upcoming meetings. Other Quillory data is up to date." });
    if (outcome.kind !== "done") throw new Error("unreachable");
    expect(outcome.parts.recordings).toHaveLength(1);
    expect(outcome.parts.collections?.map((c) => c.id)).toEqual(["11"]);
  });

  it("fails with the first error when every part fails: unavailable on first use, stale after data was shown", async () => {
    const host = signedInHost();
    for (const cmd of ["list_quillory_recordings", "list_quillory_folders", "list_quillory_upcoming_events"] as const)
      host.handle(cmd, () => {
        throw new Error(`${cmd} down`);
      });
    expect(await refreshCloud({ previousState: "loading", previousSnapshotAt: null, shownCacheKey: null })).toEqual({ kind: "failed", state: "unavailable", banner: "list_quillory_recordings down" });
    expect(await refreshCloud({ previousState: "fresh", previousSnapshotAt: NOW, shownCacheKey: null })).toMatchObject({ state: "stale" });
  });

  it("clears every offline copy before showing anything when another person signs in to the same workspace", async () => {
    signedInHost();
    localStorage.setItem(userIdKey("local", "1"), "user-2");
    const theirs = cacheKey("local", "1", "user-2");
    localStorage.setItem(theirs, JSON.stringify({ version: 2, fetchedAt: NOW, recordings: [], folders: [], upcoming: [] }));
    const shown: string[] = [];
    await refreshCloud({ previousState: "loading", previousSnapshotAt: null, shownCacheKey: null, now: () => NOW, showCache: (key) => shown.push(key) });
    expect(shown).toEqual([]);
    expect(localStorage.getItem(theirs)).toBeNull();
    expect(localStorage.getItem(userIdKey("local", "1"))).toBe("user-1");
  });

  it("signs out (clearing the copies) for another environment's sign-in, but not when the status cannot be read", async () => {
    const host = signedInHost();
    localStorage.setItem(cacheKey("local", "1", "user-1"), "{}");
    host.handle("get_auth_status", () => ({ authenticated: true, environment: "production" }));
    expect(await refreshCloud({ previousState: "fresh", previousSnapshotAt: null, shownCacheKey: null })).toEqual({ kind: "signed-out" });
    expect(localStorage.getItem(cacheKey("local", "1", "user-1"))).toBeNull();
    host.handle("get_auth_status", () => {
      throw new Error("no answer");
    });
    expect(await refreshCloud({ previousState: "fresh", previousSnapshotAt: null, shownCacheKey: null })).toMatchObject({ kind: "done" });
  });

  it("asks for a workspace when none is selected", async () => {
    signedInHost();
    localStorage.removeItem("selected_workspace");
    expect(await refreshCloud({ previousState: "loading", previousSnapshotAt: null, shownCacheKey: null })).toEqual({ kind: "unavailable", banner: "Choose a Quillory workspace in Settings to sync recordings." });
  });
});

describe("listing every Collection", () => {
  it("walks the pages until there are no more, and stops a listing that repeats a page", async () => {
    const host = signedInHost();
    host.handlePartial("list_quillory_folders", (args) => {
      const page = (args.request as { page: number }).page;
      return { authenticated: true, folders: page === 1 ? [folder("a")] : [folder("b")], hasMore: page < 2 };
    });
    expect((await listAllCollections()).collections.map((c) => c.id)).toEqual(["a", "b"]);
    host.handlePartial("list_quillory_folders", () => ({ authenticated: true, folders: [folder("a"), folder("b")], hasMore: true }));
    await expect(listAllCollections()).rejects.toThrow(PAGINATION_STUCK);
    expect(host.calls.filter((c) => c.cmd === "list_quillory_folders").length).toBe(4);
  });
});
