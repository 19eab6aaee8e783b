import { act, renderHook, waitFor } from "@testing-library/react";
import { describe, expect, it } from "vitest";
import { memoryHost } from "../test/host";
import type { HostedCollection } from "../workspace/hosted-collections";
import { readSmartFavorites, refreshSmartFavorites, sidebarCollections, smartFavoritesKey, toggleSmartFavorite, useHostedState, visibilityKey } from "./hosted-state";

/** A host signed in to workspace "ws", before any Collection is listed. */
function signedInHost() {
  const host = memoryHost("dashboard");
  localStorage.setItem("selected_workspace", "ws");
  host.handlePartial("get_auth_status", () => ({ authenticated: true }));
  host.handle("get_workspaces", () => []);
  host.handlePartial("get_quillory_collection_policy", () => ({}));
  host.handlePartial("get_user_info", () => ({ sub: "sub-1" }));
  return host;
}

const c = (id: string, mine: boolean): HostedCollection => ({ id, name: id, parent: null, permission: "", createdByCurrentUser: mine, canManage: mine });

describe("hosted workspace state for the sidebar", () => {
  it("reads pinned companies and series: bad entries dropped, the later duplicate kept, a company's \"Company\" subtitle dropped", () => {
    expect(
      readSmartFavorites([
        { kind: "company", id: " a ", name: " Acme ", subtitle: "Company" },
        { kind: "person", id: "p", name: "Pat" },
        { kind: "series", id: "", name: "x" },
        { kind: "series", id: "s", name: "Standup" },
        { kind: "series", id: "s", name: "Daily standup", subtitle: "Mon-Fri" },
      ]),
    ).toEqual([
      { kind: "company", id: "a", name: "Acme" },
      { kind: "series", id: "s", name: "Daily standup", subtitle: "Mon-Fri" },
    ]);
    expect(readSmartFavorites("nope")).toEqual([]);
  });

  it("pins what the user created until hidden, and others only once shown", () => {
    memoryHost("dashboard");
    const all = [c("mine", true), c("theirs", false), c("hidden", true)];
    localStorage.setItem(visibilityKey("production:ws", "u1", "theirs"), "shown");
    localStorage.setItem(visibilityKey("production:ws", "u1", "hidden"), "hidden");
    expect(sidebarCollections(all, "production:ws", "u1").map((x) => x.id)).toEqual(["mine", "theirs"]);
    expect(sidebarCollections(all, "production:ws", null)).toEqual([]);
  });

  it("says in the user's words, without the command's name, that the workspace's Collections cannot be listed", async () => {
    const host = memoryHost("dashboard");
    localStorage.setItem("selected_workspace", "ws");
    host.handlePartial("get_auth_status", () => ({ authenticated: true }));
    host.handlePartial("get_workspaces", () => [{ segment_identifier: "ws", name: "Acme" }]);
    host.handlePartial("get_quillory_collection_policy", () => ({ localCollectionsEnabled: false }));
    host.handlePartial("get_user_info", () => ({ sub: "u1" }));
    host.handle("list_quillory_folders", () => {
      throw new Error("Command list_quillory_folders is not available yet");
    });
    const { result } = renderHook(() => useHostedState());
    await waitFor(() => expect(result.current.error).toBe("This program cannot do that yet. Update it, then try again."));
    expect(result.current).toMatchObject({ signedIn: true, workspaceName: "Acme", localCollectionsEnabled: false });
  });

  it("takes the user's Collections from the first one's access list: the creator's are theirs and pinned", async () => {
    const host = memoryHost("dashboard");
    localStorage.setItem("selected_workspace", "ws");
    host.handlePartial("get_auth_status", () => ({ authenticated: true }));
    host.handle("get_workspaces", () => []);
    host.handlePartial("get_quillory_collection_policy", () => ({ localCollectionsEnabled: true }));
    host.handlePartial("get_user_info", () => ({ sub: "sub-1" }));
    const folder = (id: string, creatorId: string, permission: string) => ({ id, name: id, permission, creatorId, parent: null });
    host.handlePartial("list_quillory_folders", () => ({ authenticated: true, hasMore: false, folders: [folder("11", "101", "shared"), folder("12", "102", "public"), folder("13", "101", "private")] }));
    const asked: unknown[] = [];
    host.handlePartial("list_quillory_space_access", (args: unknown) => {
      asked.push(args);
      return { authenticated: true, success: true, spaceId: "11", currentUserId: "101", canManage: true };
    });
    const { result } = renderHook(() => useHostedState());
    await waitFor(() => expect(result.current.pinned.map((x) => x.id)).toEqual(["11", "13"]));
    expect(result.current.collections.map((x) => [x.id, x.createdByCurrentUser, x.canManage])).toEqual([
      ["11", true, true],
      ["12", false, false],
      ["13", true, true],
    ]);
    expect(asked).toEqual([{ request: { context: { workspaceId: "ws", useStaging: false, useLocal: false }, spaceId: "11" } }]);
  });

  it("claims no Collection for the user when the access list answers for another Collection than the first", async () => {
    const host = signedInHost();
    // The service's Collection names its creator only; whose it is comes from the access list's user.
    host.handlePartial("list_quillory_folders", () => ({ authenticated: true, hasMore: false, folders: [{ id: "11", name: "a", creatorId: "101" }] }));
    host.handlePartial("list_quillory_space_access", () => ({ authenticated: true, success: true, spaceId: "12", currentUserId: "101" }));
    const { result } = renderHook(() => useHostedState());
    await waitFor(() => expect(result.current.collections).toHaveLength(1));
    expect(result.current.collections[0]).toMatchObject({ createdByCurrentUser: false, canManage: false });
  });
});

describe("pinned companies and series", () => {
  const acme = { kind: "company" as const, id: "c1", name: "Acme" };
  const standup = { kind: "series" as const, id: "s1", name: "Standup" };
  const beta = { kind: "company" as const, id: "c2", name: "Beta Labs" };

  it("toggling adds or removes by kind and id and keeps the list sorted by name", () => {
    expect(toggleSmartFavorite([standup], acme, true)).toEqual([acme, standup]);
    expect(toggleSmartFavorite([acme, standup], { ...acme, name: "Acme Corp" }, true)).toEqual([{ ...acme, name: "Acme Corp" }, standup]);
    // The same id of another kind is another entity.
    expect(toggleSmartFavorite([acme, standup], { kind: "series", id: "c1", name: "Acme" }, false)).toEqual([acme, standup]);
    expect(toggleSmartFavorite([acme, standup], acme, false)).toEqual([standup]);
  });

  it("a pinned entity whose name changed in the workspace takes it and is re-sorted; nothing new stores nothing", () => {
    expect(refreshSmartFavorites([acme, beta], [{ ...acme, name: "Zenith", subtitle: "zenith.example" }])).toEqual([beta, { ...acme, name: "Zenith", subtitle: "zenith.example" }]);
    expect(refreshSmartFavorites([acme, beta], [acme, { kind: "company", id: "c9", name: "Unpinned" }])).toBeNull();
  });

  it("stores each change under the context's key, and reads that context's list back", async () => {
    const host = memoryHost("dashboard");
    localStorage.setItem("selected_workspace", "ws");
    host.handlePartial("get_auth_status", () => ({ authenticated: false }));
    localStorage.setItem(smartFavoritesKey("production:ws"), JSON.stringify([standup]));
    const { result } = renderHook(() => useHostedState());
    await waitFor(() => expect(result.current.entities).toEqual([standup]));
    act(() => result.current.toggleEntity(beta, true));
    expect(result.current.entities).toEqual([beta, standup]);
    act(() => result.current.discoverEntities([{ ...standup, name: "Daily standup" }]));
    expect(JSON.parse(localStorage.getItem(smartFavoritesKey("production:ws"))!)).toEqual([beta, { ...standup, name: "Daily standup" }]);
    act(() => result.current.unpinEntity(beta));
    expect(JSON.parse(localStorage.getItem(smartFavoritesKey("production:ws"))!)).toEqual([{ ...standup, name: "Daily standup" }]);
  });
});

describe("favourite Collections, as the workspace keeps them", () => {
  function favouritesHost(favourites: string[]) {
    const host = signedInHost();
    const folder = (id: string, creatorId: string) => ({ id, name: id, permission: "shared", creatorId, parent: null });
    host.handlePartial("list_quillory_folders", () => ({ authenticated: true, hasMore: false, folders: [folder("11", "101"), folder("12", "102"), folder("13", "102")] }));
    host.handlePartial("list_quillory_space_access", () => ({ authenticated: true, success: true, spaceId: "11", currentUserId: "101", canManage: true }));
    host.handlePartial("list_quillory_favorite_folders", () => ({ authenticated: true, folders: favourites.map((id) => folder(id, "102")) }));
    return host;
  }

  it("a favourite someone else made is in the sidebar beside the user's own", async () => {
    favouritesHost(["12"]);
    const { result } = renderHook(() => useHostedState());
    await waitFor(() => expect(result.current.pinned.map((x) => x.id)).toEqual(["11", "12"]));
    expect([...result.current.favorites]).toEqual(["12"]);
  });

  it("setting a favourite asks the workspace and shows it at once; a refusal takes it back and says why", async () => {
    const host = favouritesHost([]);
    const asked: unknown[] = [];
    let refuse = false;
    host.handlePartial("set_quillory_folder_favorite", (args) => {
      asked.push(args);
      return refuse ? { authenticated: true, success: false, message: "This Collection is unavailable or you no longer have access to it" } : { authenticated: true, success: true };
    });
    const { result } = renderHook(() => useHostedState());
    await waitFor(() => expect(result.current.pinned.map((x) => x.id)).toEqual(["11"]));
    const thirteen = result.current.collections.find((c) => c.id === "13")!;
    await act(() => result.current.setFavorite(thirteen, true));
    expect(result.current.pinned.map((x) => x.id)).toEqual(["11", "13"]);
    expect(asked).toEqual([{ request: { context: { workspaceId: "ws", useStaging: false, useLocal: false }, folderId: "13", favorited: true } }]);

    refuse = true;
    await act(() => result.current.setFavorite(thirteen, false));
    expect(result.current.favorites.has("13")).toBe(true);
    expect(result.current.pinned.map((x) => x.id)).toEqual(["11", "13"]);
  });
});
