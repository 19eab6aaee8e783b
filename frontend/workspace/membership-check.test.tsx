import { cleanup, fireEvent, render, screen, waitFor, within } from "@testing-library/react";
import { afterEach, describe, expect, it, vi } from "vitest";
import { memoryHost } from "../test/host";
import type { HostedCollection } from "./hosted-collections";
import { WorkspaceRecordings } from "./workspace-recordings";
import { asCloudRecording, type RecordingEntry } from "./workspace-model";

afterEach(cleanup);

const toasts = vi.hoisted(() => ({ success: vi.fn(), error: vi.fn(), info: vi.fn(), warning: vi.fn(), loading: vi.fn() }));
vi.mock("sonner", async (original) => ({ ...(await original<typeof import("sonner")>()), toast: Object.assign(vi.fn(), toasts) }));

const call = asCloudRecording({ id: "301", publicId: "p301", title: "Design review", durationSeconds: 600 })!;
// A split upload: two parts, both must be in a Collection for it to hold the entry.
const entry: RecordingEntry = { key: "cloud:p301", local: null, cloud: call, cloudRecordingIds: ["301", "302"], origin: "cloud", syncStatus: null };

const collection = (id: string, name: string, extra: Partial<HostedCollection> = {}): HostedCollection => ({ id, name, parent: null, permission: "private", canManage: true, createdByCurrentUser: true, recordings: [], recordingMembershipsComplete: false, ...extra });

// What the service holds, by Collection; "fail" marks one whose check errs.
function checkHost(members: Record<string, string[] | "fail">) {
  const host = memoryHost("dashboard");
  localStorage.setItem("selected_workspace", "1");
  const asked: string[] = [];
  host.handlePartial("list_quillory_folder_recordings", (args) => {
    const { folderId, recordingId } = (args as { request: { folderId: string; recordingId: string } }).request;
    asked.push(`${folderId}:${recordingId}`);
    const held = members[folderId];
    if (held === "fail") throw new Error("timed out");
    const found = held?.includes(recordingId) ? [{ recordingId, recordingPublicId: `p${recordingId}` }] : [];
    return { authenticated: true, folderId, recordings: found, hasMore: false, totalCount: found.length };
  });
  return { host, asked };
}

async function openSubmenu() {
  fireEvent.pointerDown(screen.getByRole("button", { name: "Recording actions for Design review" }), { button: 0, ctrlKey: false });
  const sub = await screen.findByRole("menuitem", { name: "Add to Collection" });
  fireEvent.click(sub);
  return sub;
}

describe("the Add to Collection submenu", () => {
  it("checks the Collections it cannot judge when it opens: a holder leaves, an unreachable one offers another try", async () => {
    const { asked } = checkHost({ "12": ["301", "302"], "13": "fail", "14": ["301"] });
    const all = [
      // Its list says it holds part 301 but is incomplete: only 302 is asked about.
      collection("12", "Roadmap", { recordings: [{ recordingId: "301", recordingPublicId: "p301" }] }),
      collection("13", "Support"),
      collection("14", "Sales", { parent: { id: "12", name: "Roadmap" } }),
      // Complete and without the entry: offered without a question.
      collection("15", "Archive", { recordingMembershipsComplete: true, permission: "public" }),
      // Holds every part already, or may not be changed by this user: never offered.
      collection("16", "Done", { recordings: [{ recordingId: "301", recordingPublicId: "p301" }, { recordingId: "302", recordingPublicId: "p302" }] }),
      collection("17", "Theirs", { canManage: false }),
    ];
    const onMembership = vi.fn(async () => {});
    render(<WorkspaceRecordings entries={[entry]} scope="recent" collections={all} onMembership={onMembership} />);
    await openSubmenu();
    await waitFor(() => expect(screen.queryByText("Checking membership…")).toBeNull());
    expect(asked.sort()).toEqual(["12:302", "13:301", "13:302", "14:301", "14:302"]);
    const rows = () => screen.getAllByRole("menuitem").filter((r) => r.textContent !== "Add to Collection").map((r) => r.textContent);
    expect(rows()).toEqual(["SupportSelect to check again", "SalesIn Roadmap", "ArchiveWorkspace Collection"]);

    // A Collection the service does not answer for is never assumed free.
    fireEvent.click(screen.getByRole("menuitem", { name: /Support/ }));
    await waitFor(() => expect(toasts.error).toHaveBeenCalledWith("Could not add to Collection", { description: "Could not verify membership in Support" }));
    expect(onMembership).not.toHaveBeenCalled();
  });

  it("asks again when one is chosen: a member only says so, a free one is added; a complete list needs no question", async () => {
    const members: Record<string, string[]> = { "13": [] };
    const { asked } = checkHost(members);
    const all = [collection("13", "Support"), collection("15", "Archive", { recordingMembershipsComplete: true })];
    const onMembership = vi.fn(async () => {});
    render(<WorkspaceRecordings entries={[entry]} scope="recent" collections={all} onMembership={onMembership} />);
    await openSubmenu();
    await waitFor(() => expect(screen.getByRole("menuitem", { name: /Support/ }).textContent).toBe("SupportPrivate Collection"));
    // Someone added it elsewhere meanwhile.
    members["13"] = ["301", "302"];
    fireEvent.click(screen.getByRole("menuitem", { name: /Support/ }));
    await waitFor(() => expect(toasts.info).toHaveBeenCalledWith("Already in Collection", { description: "Design review is already in Support." }));
    expect(onMembership).not.toHaveBeenCalled();

    const before = asked.length;
    await openSubmenu();
    const archive = within(document.body).getByRole("menuitem", { name: /Archive/ });
    fireEvent.click(archive);
    await waitFor(() => expect(onMembership).toHaveBeenCalledTimes(1));
    expect((onMembership.mock.calls[0] as unknown[])[0]).toMatchObject({ id: "15" });
    expect(asked.slice(before).filter((a) => a.startsWith("15:"))).toEqual([]);
  });
});
