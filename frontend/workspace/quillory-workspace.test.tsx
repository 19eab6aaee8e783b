import { act, cleanup, fireEvent, render, screen, waitFor, within } from "@testing-library/react";
import { afterEach, describe, expect, it, vi } from "vitest";
import { flush, memoryHost, signedInWorkspaceHost } from "../test/host";
import { AppProvider } from "../shell/app-provider";
import { DashboardView } from "../dashboard/dashboard-root";
import { QuilloryWorkspace } from "./quillory-workspace";

afterEach(cleanup);

const toasts = vi.hoisted(() => ({ success: vi.fn(), error: vi.fn(), info: vi.fn(), warning: vi.fn(), loading: vi.fn() }));
vi.mock("sonner", async (original) => ({ ...(await original<typeof import("sonner")>()), toast: Object.assign(vi.fn(), toasts) }));

const kickoff = { id: "local-kickoff", title: "Kickoff notes", created_at: "2026-12-27T09:00:00Z", visited_at: "2026-12-27T09:00:00Z", duration: 125 };

function signedOutHost() {
  const host = memoryHost("dashboard");
  localStorage.setItem("selected_workspace", "1");
  host.handlePartial("get_auth_status", () => ({ authenticated: false }));
  host.handlePartial("list_recordings", () => [kickoff, { ...kickoff, id: "gone", title: "Archived one", is_archived: true }]);
  host.handle("list_cloud_recording_links", () => []);
  host.handle("list_recording_folders", () => []);
  return host;
}

describe("the workspace browser", () => {
  it("signed out, Recent lists the local recordings under the sign-in card, and the pill says local only", async () => {
    signedOutHost();
    render(<QuilloryWorkspace variant="embedded" initialSection="recent" />);
    await waitFor(() => expect(screen.getByTestId("status-pill").textContent).toBe("Local recordings stay available offline · Local recordings only"));
    const card = screen.getByTestId("sign-in-card");
    expect(within(card).getByText(/are ready$/)).toBeTruthy();
    expect(within(card).getByRole("button", { name: "Sign in to Quillory" })).toBeTruthy();
    const rows = within(screen.getByTestId("workspace-recordings")).getAllByRole("listitem");
    expect(rows.map((r) => r.textContent)).toEqual([expect.stringContaining("Kickoff notes")]);
  });

  it("signed out, People asks to connect", async () => {
    signedOutHost();
    render(<QuilloryWorkspace variant="workspace" initialSection="recent" />);
    await waitFor(() => expect(screen.getByTestId("status-pill").textContent).toContain("Local recordings only"));
    fireEvent.click(screen.getByRole("button", { name: "People" }));
    expect(screen.getByText("Connect Quillory to view People")).toBeTruthy();
  });

  it("opens a Collection from the list with its members, the just-added one included", async () => {
    const host = memoryHost("dashboard");
    localStorage.setItem("selected_workspace", "1");
    localStorage.setItem("use_local_ql", "true");
    host.handle("get_auth_status", () => ({ authenticated: true, environment: "local" }));
    host.handlePartial("get_user_info", () => ({ sub: "user-1" }));
    host.handle("list_recordings", () => []);
    host.handle("list_cloud_recording_links", () => []);
    host.handle("list_recording_folders", () => []);
    host.handlePartial("list_quillory_recordings", () => ({ authenticated: true, recordings: [{ id: "301", publicId: "p301", title: "Design review" }], hasMore: false }));
    host.handlePartial("list_quillory_folders", () => ({ authenticated: true, hasMore: false, folders: [{ id: "11", publicId: "f-11", name: "Product", creatorId: "101", parent: null, itemCount: 0, recordings: [] }] }));
    host.handlePartial("list_quillory_space_access", () => ({ authenticated: true, success: true, spaceId: "11", currentUserId: "101", canManage: true }));
    host.handlePartial("list_quillory_upcoming_events", () => ({ authenticated: true, events: [], hasMore: false }));
    // The service does not list the new member yet.
    host.handlePartial("list_quillory_folder_recordings", () => ({ authenticated: true, folderId: "11", recordings: [], recordingCards: [], hasMore: false, totalCount: 0 }));
    render(<QuilloryWorkspace variant="embedded" initialSection="spaces" />);
    await waitFor(() => expect(screen.getByText("Product")).toBeTruthy());
    await act(async () => host.deliver("quillory-collection-membership-changed", { contextKey: "local:1", spaceId: "11", recordingId: "301", membership: { recordingId: "301", recordingPublicId: "p301" } }));
    fireEvent.click(screen.getByText("Product"));
    await waitFor(() => expect(within(screen.getByTestId("workspace-recordings")).getByText("Design review")).toBeTruthy());
  });
});

describe("a navigation target", () => {
  it("for a recording that no longer exists says so and is still reported handled", async () => {
    const host = signedInWorkspaceHost();
    host.handlePartial("get_quillory_recording_detail", () => ({ authenticated: true, recording: null }));
    const handled = vi.fn();
    render(<QuilloryWorkspace variant="embedded" navigationTarget={{ requestId: "r1", kind: "recording", id: "999" }} onNavigationTargetHandled={handled} />);
    await waitFor(() => expect(handled).toHaveBeenCalledWith("r1"));
    await waitFor(() => expect(toasts.error).toHaveBeenCalledWith("Could not open this search result", { description: "This recording is no longer available" }));
  });
});

// The whole dashboard over `host`, opened at the sidebar's `section`.
async function dashboardAt(host: ReturnType<typeof memoryHost>, section: string) {
  host.handle("get_current_recording_id", () => null);
  host.handle("take_pending_dashboard_navigation", () => null);
  host.handle("take_pending_settings_navigation", () => null);
  host.handle("pending_failure_toasts", () => []);
  render(
    <AppProvider>
      <DashboardView />
    </AppProvider>,
  );
  await act(flush);
  fireEvent.click(within(screen.getByTestId("dashboard-sidebar")).getByRole("button", { name: section }));
}

describe("the dashboard", () => {
  it.each(["Home", "Recent", "People", "Companies", "Series"])("shows no stand-in notice in %s", async (name) => {
    await dashboardAt(signedOutHost(), name);
    await act(flush);
    expect(document.querySelector('[data-view="QuilloryWorkspace"]')).not.toBeNull();
    expect(document.body.textContent).not.toMatch(/not available in this build/);
  });

  // A library whose file could not be opened holds no recording "ready" on
  // this device: Recent said so under the library's own explanation.
  it("signed out with a library that could not be opened, Recent says what happened and offers no ready recordings", async () => {
    const unopened = "Your library could not be opened: its file is damaged, is not a library file, or cannot be read.";
    const host = signedOutHost();
    for (const cmd of ["list_recordings", "list_recordings_by_date_range"] as const)
      host.handle(cmd, () => {
        throw new Error(unopened);
      });
    await dashboardAt(host, "Recent");
    expect(await screen.findByText("Unable to load recordings")).toBeTruthy();
    expect(screen.getAllByText(unopened)).toHaveLength(1);
    await act(flush);
    expect(screen.queryByText(/are ready$/)).toBeNull();
  });
});

describe("signed in without a chosen workspace", () => {
  it.each(["home", "embedded"] as const)("the %s view says a workspace must be chosen and its button opens the picker", async (variant) => {
    const host = signedInWorkspaceHost();
    localStorage.removeItem("selected_workspace");
    render(<QuilloryWorkspace variant={variant} initialSection="recent" />);
    const notice = await screen.findByText("Choose a Quillory workspace in Settings to sync recordings.");
    expect(document.body.textContent).not.toMatch(/temporarily unavailable/);
    fireEvent.click(within(notice.closest("[role=alert]") as HTMLElement).getByRole("button", { name: "Choose a workspace" }));
    await act(flush);
    expect(host.emitted).toContainEqual({ event: "open-settings-modal", payload: { tab: "account", settingId: "workspace" } });
    expect(host.calls.some((c) => c.cmd === "list_quillory_folders")).toBe(false);
  });
});
