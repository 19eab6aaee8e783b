import { act, renderHook, waitFor } from "@testing-library/react";
import { beforeEach, describe, expect, it, vi } from "vitest";
import type { MemoryTransport } from "../shell/bridge";
import { memoryHost } from "../test/host";
import { useHostedState, workspaceNameOf } from "./hosted-state";

const toasts = vi.hoisted(() => ({ success: vi.fn(), error: vi.fn(), loading: vi.fn(() => "loading-id") }));
vi.mock("sonner", () => ({ toast: toasts }));

const seededWorkspaces = [{ id: 1, name: "Analytical Engines", segment_identifier: "analytical-engines" }];

function signedIn(workspaceId: string): MemoryTransport {
  const host = memoryHost("dashboard");
  localStorage.setItem("selected_workspace", workspaceId);
  localStorage.setItem("use_local_ql", "true");
  host.handle("get_auth_status", () => ({ authenticated: true, environment: "local" }));
  host.handle("get_workspaces", () => seededWorkspaces);
  host.handlePartial("get_quillory_collection_policy", () => ({ localCollectionsEnabled: true }));
  host.handlePartial("get_user_info", () => ({ sub: "user-1" }));
  host.handlePartial("list_quillory_folders", () => ({ authenticated: true, hasMore: false, folders: [{ id: "11", name: "Product", creatorId: "101", parent: null }] }));
  host.handlePartial("list_quillory_space_access", () => ({ authenticated: true, success: true, spaceId: "11", currentUserId: "101", canManage: true }));
  return host;
}

describe("the sidebar's workspace name", () => {
  it.each([
    ["the segment identifier", "analytical-engines", "Analytical Engines"],
    ["the workspace's number, as the core keeps it", "1", "Analytical Engines"],
    ["a workspace of no membership", "2", null],
    ["no selection", "", null],
  ])("is found by %s", (_, selected, name) => expect(workspaceNameOf(seededWorkspaces, selected)).toBe(name));

  it("names the selected workspace in the sidebar's state when it was chosen by number", async () => {
    signedIn("1");
    const { result } = renderHook(() => useHostedState());
    await waitFor(() => expect(result.current.workspaceName).toBe("Analytical Engines"));
  });
});

describe("adding dropped cloud recordings to a Collection", () => {
  beforeEach(() => Object.values(toasts).forEach((f) => f.mockClear()));

  it("reports 2 of 3 parts added with the failure, announces each membership, and opens nothing", async () => {
    const host = signedIn("1");
    host.handlePartial("add_quillory_recording_to_space", (args) => {
      const id = (args.request as { recordingId: string }).recordingId;
      if (id === "303") return { authenticated: true, success: false, message: "Recording 303 is still processing" };
      return { authenticated: true, success: true, membership: { recordingId: id, recordingPublicId: `p${id}`, folderItemId: `i${id}` } };
    });
    const onOpen = vi.fn();
    const { result } = renderHook(() => useHostedState({ onOpen }));
    await waitFor(() => expect(result.current.collections).toHaveLength(1));
    await act(() => result.current.addCloudRecordings(result.current.collections[0]!, [" 301", "302", "303", "301"]));
    expect(toasts.error).toHaveBeenCalledWith("Could not add recording to Collection", { description: "2 of 3 recording parts were added. Recording 303 is still processing" });
    expect(host.emitted.filter((e) => e.event === "quillory-collection-membership-changed").map((e) => e.payload)).toEqual([
      { contextKey: "local:1", spaceId: "11", recordingId: "301", membership: { recordingId: "301", recordingPublicId: "p301", folderItemId: "i301" } },
      { contextKey: "local:1", spaceId: "11", recordingId: "302", membership: { recordingId: "302", recordingPublicId: "p302", folderItemId: "i302" } },
    ]);
    expect(onOpen).not.toHaveBeenCalled();
  });

  it("when all are added, says how many and opens the Collection with them first", async () => {
    const host = signedIn("1");
    host.handlePartial("add_quillory_recording_to_space", (args) => {
      const id = (args.request as { recordingId: string }).recordingId;
      return { authenticated: true, success: true, membership: { recordingId: id, recordingPublicId: `p${id}` } };
    });
    const onOpen = vi.fn();
    const { result } = renderHook(() => useHostedState({ onOpen }));
    await waitFor(() => expect(result.current.collections).toHaveLength(1));
    await act(() => result.current.addCloudRecordings(result.current.collections[0]!, ["301", "302"]));
    expect(toasts.success).toHaveBeenCalledWith("Added 2 recording parts to Collection");
    expect(onOpen).toHaveBeenCalledWith(expect.objectContaining({ kind: "folder", id: "11", title: "Product", subtitle: "Quillory Collection", promotedRecordingIds: ["301", "302"] }));
  });

  it("adds a local recording already linked to two parts without uploading it", async () => {
    const host = signedIn("1");
    host.handlePartial("list_cloud_recording_links", () => [
      { localRecordingId: "L", cloudRecordingId: "402", partNumber: 2 },
      { localRecordingId: "L", cloudRecordingId: "401", partNumber: 1 },
      { localRecordingId: "other", cloudRecordingId: "499", partNumber: 1 },
    ]);
    const added: string[] = [];
    host.handlePartial("add_quillory_recording_to_space", (args) => {
      const id = (args.request as { recordingId: string }).recordingId;
      added.push(id);
      return { authenticated: true, success: true, membership: { recordingId: id, recordingPublicId: "" } };
    });
    const { result } = renderHook(() => useHostedState());
    await waitFor(() => expect(result.current.collections).toHaveLength(1));
    await act(() => result.current.sendLocalRecording(result.current.collections[0]!, "L", "Kickoff"));
    expect(added.sort()).toEqual(["401", "402"]);
    expect(host.calls.some((c) => c.cmd === "upload_recording")).toBe(false);
    expect(toasts.success).toHaveBeenCalledWith("Added to Collection", { id: "loading-id" });
  });

  it("uploads a local recording with no link, and adds the one cloud id the upload answers", async () => {
    const host = signedIn("1");
    host.handle("list_cloud_recording_links", () => []);
    host.handle("get_recording_primary_media_path", () => "/recordings/L/audio.m4a");
    host.handle("upload_recording", () => "501");
    host.handlePartial("add_quillory_recording_to_space", () => ({ authenticated: true, success: true, membership: { recordingId: "501", recordingPublicId: "" } }));
    const { result } = renderHook(() => useHostedState());
    await waitFor(() => expect(result.current.collections).toHaveLength(1));
    await act(() => result.current.sendLocalRecording(result.current.collections[0]!, "L", ""));
    expect(host.calls.find((c) => c.cmd === "upload_recording")?.args).toEqual({ filePath: "/recordings/L/audio.m4a", workspaceId: "1", title: "Untitled recording", localRecordingId: "L", useStaging: false, useLocal: true });
    expect(toasts.success).toHaveBeenCalledWith("Uploaded and added to Collection", { id: "loading-id" });
  });
});

describe("a workspace change", () => {
  it("clears the last workspace's Collections before the new ones are listed", async () => {
    const host = signedIn("1");
    const { result } = renderHook(() => useHostedState());
    await waitFor(() => expect(result.current.collections).toHaveLength(1));
    let release: () => void = () => {};
    host.handlePartial("list_quillory_folders", () => new Promise((resolve) => (release = () => resolve({ authenticated: true, hasMore: false, folders: [] }))));
    localStorage.setItem("selected_workspace", "2");
    await act(async () => host.deliver("quillory-workspace-changed", { workspaceId: "2" }));
    expect(result.current.collections).toEqual([]);
    await act(async () => release());
  });
});
