import { act, fireEvent, screen } from "@testing-library/react";
import { describe, expect, it } from "vitest";
import { mountDashboard } from "../test/dashboard-page";
import { flush, signedInWorkspaceHost } from "../test/host";
import { cloudFolder, cloudFoldersPage } from "../test/replies";
import { clearWorkspaceCaches } from "../workspace/offline-cache";
import { invalidateCollections } from "../workspace/collection-listing";

const PRODUCT = cloudFolder({ id: "11", publicId: "pub-11", name: "Product", creatorId: "101" });

function host() {
  const h = signedInWorkspaceHost();
  h.handle("get_current_recording_id", () => null);
  h.handle("take_pending_dashboard_navigation", () => null);
  h.handle("take_pending_settings_navigation", () => null);
  h.handle("pending_failure_toasts", () => []);
  h.handle("list_quillory_folders", () => cloudFoldersPage({ folders: [PRODUCT] }));
  h.handlePartial("list_quillory_space_access", () => ({ authenticated: true, success: true, spaceId: "11", currentUserId: "101", canManage: true }));
  return h;
}

const mount = mountDashboard;

/** Opens the sidebar's "…" menu of Product and presses `item` as a pointer does. */
async function press(item: string) {
  const more = await screen.findByRole("button", { name: "More actions for Product" });
  fireEvent.pointerDown(more, { button: 0, ctrlKey: false, pointerType: "mouse" });
  const entry = await screen.findByRole("menuitem", { name: item });
  fireEvent.pointerDown(entry, { button: 0, pointerType: "mouse" });
  fireEvent.pointerUp(entry, { button: 0, pointerType: "mouse" });
  fireEvent.click(entry);
}

/** A browser first shown a while after the sidebar listed: no offline copy, no listing just made to join. */
function forgetListings() {
  clearWorkspaceCaches();
  invalidateCollections();
}

const section = () => (document.querySelector('[data-view="Dashboard"]') as HTMLElement).dataset.section;

describe("an action in the sidebar's Collection menu", () => {
  // The sections that show the workspace browser have it listed already;
  // the others mount it with the press, before it has listed anything.
  it.each(["home", "collections", "recordings", "archive", "snippets"])("opens the delete confirmation when pressed from %s", async (from) => {
    const h = host();
    await mount();
    await act(async () => h.deliver("navigate-dashboard", { tab: from }));
    await act(flush);
    await press("Delete Collection");
    expect(await screen.findByText("Delete Collection?")).toBeTruthy();
    expect(section()).toBe("collections");
  });

  it("opens the confirmation from a recording's page", async () => {
    const h = host();
    h.handlePartial("get_recording", () => ({ id: "r1", title: "Sync", created_at: "2026-03-04T10:00:00Z" }));
    await mount();
    await act(async () => h.deliver("navigate-dashboard", { tab: "recordings", recordingId: "r1" }));
    await screen.findByTestId("recording-page");
    await press("Delete Collection");
    expect(await screen.findByText("Delete Collection?")).toBeTruthy();
    expect(screen.queryByTestId("recording-page")).toBeNull();
  });

  it.each([
    ["Rename", "Rename Collection"],
    ["Send bot", "Send a bot"],
  ])("%s opens its dialog from a section without the browser", async (item, dialog) => {
    const h = host();
    await mount();
    await act(async () => h.deliver("navigate-dashboard", { tab: "archive" }));
    await act(flush);
    await press(item);
    expect(await screen.findByRole("dialog", { name: dialog })).toBeTruthy();
  });

  it("waits for the browser's listing still under way, then opens the confirmation", async () => {
    const h = host();
    await mount();
    await act(async () => h.deliver("navigate-dashboard", { tab: "archive" }));
    await screen.findByRole("button", { name: "More actions for Product" });
    forgetListings();
    let answer: (v: unknown) => void = () => {};
    h.handle("list_quillory_folders", () => new Promise((resolve) => (answer = resolve)) as never);
    await press("Delete Collection");
    await act(flush);
    expect(section()).toBe("collections");
    expect(screen.queryByText("Delete Collection?")).toBeNull();
    await act(async () => answer(cloudFoldersPage({ folders: [PRODUCT] })));
    expect(await screen.findByText("Delete Collection?")).toBeTruthy();
  });

  it("says why when the workspace no longer lists the Collection", async () => {
    const h = host();
    await mount();
    await act(async () => h.deliver("navigate-dashboard", { tab: "archive" }));
    await screen.findByRole("button", { name: "More actions for Product" });
    forgetListings();
    h.handle("list_quillory_folders", () => cloudFoldersPage({ folders: [] }));
    await press("Delete Collection");
    expect(await screen.findByText("Could not open this Collection")).toBeTruthy();
    expect(screen.getByText("This Collection is no longer available in the active workspace.")).toBeTruthy();
    expect(screen.queryByText("Delete Collection?")).toBeNull();
  });
});
