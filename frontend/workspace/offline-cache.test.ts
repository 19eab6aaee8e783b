import { beforeEach, describe, expect, it } from "vitest";
import { memoryHost } from "../test/host";
import { cacheKey, CACHE_MAX_AGE_MS, clearWorkspaceCaches, readSnapshot, userIdKey, writeSnapshot } from "./offline-cache";

const NOW = Date.parse("2026-12-27T12:00:00Z");
const key = cacheKey("local", "1", "user-1");

describe("the workspace's offline copy", () => {
  beforeEach(() => void memoryHost("dashboard"));

  it.each([
    ["version 1", { version: 1, fetchedAt: NOW, recordings: [], folders: [], upcoming: [] }],
    ["older than 30 days", { version: 2, fetchedAt: NOW - CACHE_MAX_AGE_MS - 1, recordings: [], folders: [], upcoming: [] }],
    ["a list that is not an array", { version: 2, fetchedAt: NOW, recordings: {}, folders: [], upcoming: [] }],
    ["bad JSON", "{"],
  ])("is deleted when it is %s", (_, value) => {
    localStorage.setItem(key, typeof value === "string" ? value : JSON.stringify(value));
    expect(readSnapshot(key, NOW)).toBeNull();
    expect(localStorage.getItem(key)).toBeNull();
  });

  it("keeps a reduced copy: no summaries, media links or meeting links, creators emptied", () => {
    writeSnapshot(key, {
      fetchedAt: NOW - CACHE_MAX_AGE_MS,
      recordings: [{ id: "301", title: "Design review", summary: "secret", assetUrl: "https://media/301", attendees: [{ id: "7", person: { id: "5", firstName: "Ada", email: "ada@example.com" } }] }],
      folders: [{ id: "11", name: "Product", parent: null, permission: "shared", createdByCurrentUser: true, canManage: true, creatorId: "101" }],
      upcoming: [{ id: "e", title: "Sync", meetingUrl: "https://meet/x", attendees: [{ name: "Ada", userId: "101" }] }],
    });
    const read = readSnapshot(key, NOW)!;
    expect(read.recordings[0]).toEqual({ id: "301", title: "Design review", attendees: [{ id: "7", person: { id: "5", firstName: "Ada", company: null }, screenName: null }], companies: [], tags: [], calendarEvent: null });
    expect(read.folders[0]!.creatorId).toBe("");
    expect(read.upcoming[0]).toEqual({ id: "e", title: "Sync", meetingUrl: null, attendees: [{ name: "Ada", userId: null, person: null }] });
  });

  it("clearing removes every copy and cached user id, and nothing else", () => {
    localStorage.setItem(key, "x");
    localStorage.setItem("ql.workspace-cache.v1:old", "x");
    localStorage.setItem(userIdKey("local", "1"), "user-1");
    localStorage.setItem("selected_workspace", "1");
    clearWorkspaceCaches();
    expect(Object.keys(localStorage)).toEqual(["selected_workspace"]);
  });
});
