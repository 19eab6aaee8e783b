import { cleanup, fireEvent, render, screen, waitFor, within } from "@testing-library/react";
import { afterEach, describe, expect, it, vi } from "vitest";
import { signedInWorkspaceHost } from "../test/host";
import { BELOW_TOP_BAR, QuilloryWorkspace } from "./quillory-workspace";
import { cacheKey, userIdKey, writeSnapshot } from "./offline-cache";
import { READ_BOUND_MS, READ_GAVE_UP } from "../shell/cloud-read";

afterEach(cleanup);

const toasts = vi.hoisted(() => ({ success: vi.fn(), error: vi.fn(), info: vi.fn(), warning: vi.fn(), loading: vi.fn() }));
vi.mock("sonner", async (original) => ({ ...(await original<typeof import("sonner")>()), toast: Object.assign(vi.fn(), toasts) }));

const pill = () => screen.getByTestId("status-pill").textContent ?? "";
const product = { id: "11", publicId: "f-11", name: "Product", creatorId: "101", parent: null, itemCount: 4, recordings: [] };
const members = ["301", "302", "303", "304"].map((id) => ({ recordingId: id, recordingPublicId: `p${id}` }));
const cards = members.map((m, i) => ({ id: m.recordingId, publicId: m.recordingPublicId, title: `Call ${i + 1}` }));

function workspaceWithProduct() {
  const host = signedInWorkspaceHost();
  host.handlePartial("list_quillory_folders", () => ({ authenticated: true, hasMore: false, folders: [product] }));
  host.handlePartial("list_quillory_space_access", () => ({ authenticated: true, success: true, spaceId: "11", currentUserId: "101", canManage: true }));
  host.handlePartial("list_quillory_folder_recordings", () => ({ authenticated: true, folderId: "11", recordings: members, recordingCards: cards, hasMore: false, totalCount: 4 }));
  return host;
}

async function openProduct() {
  await waitFor(() => expect(pill()).toMatch(/^Updated /));
  fireEvent.click(screen.getByText("Product"));
}

describe("a read that failed is not shown as current", () => {
  // Each way the Collection's page can fail: what the user is told instead of "empty".
  it.each([
    ["the cloud cannot be reached", () => Promise.reject(new Error("Quillory cannot be reached. Check your connection, then try again.")), "Quillory cannot be reached. Check your connection, then try again."],
    ["an answer without its list", () => ({ authenticated: true, folderId: "11" }), "Quillory sent an answer this program could not read. Try again in a moment."],
    ["members whose recordings cannot be read", () => ({ authenticated: true, folderId: "11", recordings: members, recordingCards: [], hasMore: false, totalCount: 4 }), "Quillory sent an answer this program could not read. Try again in a moment."],
  ])("a Collection whose page fails (%s) says so, never that it is empty, and the pill no longer says Updated", async (_, answer, reason) => {
    const host = workspaceWithProduct();
    host.handlePartial("list_quillory_folder_recordings", answer);
    host.handlePartial("get_quillory_recording_detail", () => ({ authenticated: true, recording: null }));
    render(<QuilloryWorkspace variant="embedded" initialSection="spaces" />);
    await openProduct();
    await waitFor(() => expect(screen.getByText("Could not load Product")).toBeTruthy());
    expect(screen.queryByText("No recordings in this Collection yet")).toBeNull();
    expect(screen.getByText(reason)).toBeTruthy();
    expect(within(screen.getByRole("alert")).getByText(`Could not load Product. ${reason}`)).toBeTruthy();
    expect(pill()).toContain("Showing cached results");
  });

  it("a Collection that showed its recordings keeps them when the next read fails, and Try again reads it again", async () => {
    const host = workspaceWithProduct();
    render(<QuilloryWorkspace variant="embedded" initialSection="spaces" />);
    await openProduct();
    await waitFor(() => expect(within(screen.getByTestId("workspace-recordings")).getByText("Call 4")).toBeTruthy());
    host.handle("list_quillory_folder_recordings", () => Promise.reject(new Error("Quillory cannot be reached.")));
    fireEvent.click(screen.getByRole("button", { name: "Refresh Dozovoza data" }));
    await waitFor(() => expect(screen.getByRole("alert").textContent).toContain("Could not load Product. Quillory cannot be reached."));
    expect(within(screen.getByTestId("workspace-recordings")).getByText("Call 4")).toBeTruthy();
    expect(pill()).toContain("Showing cached results");

    host.handlePartial("list_quillory_folder_recordings", () => ({ authenticated: true, folderId: "11", recordings: members, recordingCards: cards, hasMore: false, totalCount: 4 }));
    fireEvent.click(within(screen.getByRole("alert")).getByRole("button", { name: "Try again" }));
    await waitFor(() => expect(pill()).toMatch(/^Updated /));
    expect(screen.queryByRole("alert")).toBeNull();
  });

  it("the offline copy is not called Updated until the refresh it stands in for has answered", async () => {
    const host = workspaceWithProduct();
    writeSnapshot(cacheKey("production", "1", "user-1"), { fetchedAt: Date.now() - 60_000, recordings: [], folders: [{ ...product, permission: "private", createdByCurrentUser: true, canManage: true }], upcoming: [] });
    localStorage.setItem(userIdKey("production", "1"), "user-1");
    let answer: () => void = () => {};
    host.handlePartial("list_quillory_recordings", () => new Promise((resolve) => (answer = () => resolve({ authenticated: true, recordings: [], hasMore: false }))));
    render(<QuilloryWorkspace variant="embedded" initialSection="spaces" />);
    await waitFor(() => expect(screen.getByText("Product")).toBeTruthy());
    expect(pill()).toContain("Connecting to Quillory…");
    answer();
    await waitFor(() => expect(pill()).toMatch(/^Updated /));
  });

  it.each([
    ["every part fails", { recordings: "down", folders: "down", upcoming: "down" }, "Showing cached results"],
    ["the recordings' answer has no list", { recordings: "malformed" }, "Showing cached results"],
  ])("a refresh where %s after a good one keeps the lists and says they are cached", async (_, faults, expected) => {
    const host = workspaceWithProduct();
    render(<QuilloryWorkspace variant="embedded" initialSection="spaces" />);
    await waitFor(() => expect(pill()).toMatch(/^Updated /));
    const f = faults as Record<string, string>;
    if (f.recordings === "down") host.handle("list_quillory_recordings", () => Promise.reject(new Error("Quillory cannot be reached.")));
    if (f.recordings === "malformed") host.handlePartial("list_quillory_recordings", () => ({ authenticated: true }));
    if (f.folders === "down") host.handle("list_quillory_folders", () => Promise.reject(new Error("Quillory cannot be reached.")));
    if (f.upcoming === "down") host.handle("list_quillory_upcoming_events", () => Promise.reject(new Error("Quillory cannot be reached.")));
    fireEvent.click(screen.getByRole("button", { name: "Refresh Dozovoza data" }));
    await waitFor(() => expect(pill()).toContain(expected));
    expect(screen.getByRole("alert")).toBeTruthy();
    expect(screen.getByText("Product")).toBeTruthy();
  });
});

describe("a read that never answers", () => {
  it("the workspace's refresh gives up at the bound and says so, instead of connecting for ever", async () => {
    vi.useFakeTimers({ shouldAdvanceTime: true });
    try {
      const host = workspaceWithProduct();
      for (const cmd of ["list_quillory_recordings", "list_quillory_folders", "list_quillory_upcoming_events"] as const) host.handle(cmd, () => new Promise(() => {}));
      render(<QuilloryWorkspace variant="embedded" initialSection="spaces" />);
      await waitFor(() => expect(pill()).toBe("Connecting to Quillory…"));
      await vi.advanceTimersByTimeAsync(READ_BOUND_MS + 1);
      await waitFor(() => expect(pill()).toContain("Cloud unavailable"));
      expect(screen.getByRole("alert").textContent).toContain(READ_GAVE_UP);
    } finally {
      vi.useRealTimers();
    }
  });
});

describe("where a failed read's banner goes", () => {
  const failing = () => {
    const host = workspaceWithProduct();
    for (const cmd of ["list_quillory_recordings", "list_quillory_folders", "list_quillory_upcoming_events"] as const) host.handle(cmd, () => Promise.reject(new Error("Quillory cannot be reached.")));
  };

  // Home draws no header, so the browser's banner was the page's first row,
  // under the window's top bar (its "Try again" over the bar's "Screen"),
  // above Home's own notice saying the same.
  it("Home says a failed refresh once, in its own notice, and nothing lies under the window's top bar", async () => {
    failing();
    render(<QuilloryWorkspace variant="home" />);
    await waitFor(() => expect(screen.getByText(/Quillory is temporarily unavailable/)).toBeTruthy());
    const alerts = screen.getAllByRole("alert");
    expect(alerts).toHaveLength(1);
    expect(alerts[0]!.textContent).toContain("Quillory is temporarily unavailable. Your recordings on this");
    expect(within(alerts[0]!).getByRole("button", { name: "Try again" })).toBeTruthy();
  });

  it("under a view's header the banner needs no room of its own for the top bar", async () => {
    failing();
    render(<QuilloryWorkspace variant="embedded" initialSection="spaces" />);
    const alert = await screen.findByRole("alert");
    expect(within(alert).getByRole("button", { name: "Try again" })).toBeTruthy();
    expect(alert.className.split(" ")).not.toContain(BELOW_TOP_BAR);
  });
});

describe("a refresh the cloud refuses for the sign-in", () => {
  // "Quillory sign-in has expired [Try again]" left no way to sign in.
  it("the banner offers to sign in again, which opens the login window; other failures offer only Try again", async () => {
    const host = workspaceWithProduct();
    for (const cmd of ["list_quillory_recordings", "list_quillory_folders", "list_quillory_upcoming_events"] as const) host.handle(cmd, () => Promise.reject(new Error("Quillory sign-in has expired")));
    host.handle("get_quillory_environment", () => ({ environment: "local", useStaging: false, useLocal: true, workspaceId: "1", didLogout: false }));
    host.handle("start_auth_flow", () => "http://127.0.0.1:1/auth");
    render(<QuilloryWorkspace variant="embedded" initialSection="spaces" />);
    const alert = await screen.findByRole("alert");
    await waitFor(() => expect(alert.textContent).toContain("Quillory sign-in has expired"));
    fireEvent.click(within(alert).getByRole("button", { name: "Sign in again" }));
    await waitFor(() => expect(host.calls.filter((c) => c.cmd === "start_auth_flow").map((c) => c.args)).toEqual([{ useStaging: false, useLocal: true }]));
    expect(within(alert).getByRole("button", { name: "Try again" })).toBeTruthy();

    cleanup();
    const down = workspaceWithProduct();
    for (const cmd of ["list_quillory_recordings", "list_quillory_folders", "list_quillory_upcoming_events"] as const) down.handle(cmd, () => Promise.reject(new Error("Quillory cannot be reached.")));
    render(<QuilloryWorkspace variant="embedded" initialSection="spaces" />);
    const other = await screen.findByRole("alert");
    await waitFor(() => expect(other.textContent).toContain("Quillory cannot be reached."));
    expect(within(other).queryByRole("button", { name: "Sign in again" })).toBeNull();
  });

  // Once the identity provider refused the refresh token the core still
  // holds the sign-in, and every read answers "not signed in": Home called
  // that an outage and offered only Try again.
  it("Home says the cloud no longer takes the sign-in and offers to sign in again, as the other pages do", async () => {
    const host = workspaceWithProduct();
    host.handlePartial("list_quillory_recordings", () => ({ authenticated: false }));
    host.handlePartial("list_quillory_folders", () => ({ authenticated: false }));
    host.handlePartial("list_quillory_upcoming_events", () => ({ authenticated: false }));
    host.handle("get_quillory_environment", () => ({ environment: "local", useStaging: false, useLocal: true, workspaceId: "1", didLogout: false }));
    host.handle("start_auth_flow", () => "http://127.0.0.1:1/auth");
    render(<QuilloryWorkspace variant="home" />);
    const alert = await screen.findByRole("alert");
    await waitFor(() => expect(alert.textContent).toContain("Quillory no longer accepts this sign-in. Sign in to Quillory again. Your recordings on this"));
    expect(alert.textContent).not.toContain("temporarily unavailable");
    expect(within(alert).getByRole("button", { name: "Try again" })).toBeTruthy();
    fireEvent.click(within(alert).getByRole("button", { name: "Sign in again" }));
    await waitFor(() => expect(host.calls.filter((c) => c.cmd === "start_auth_flow").map((c) => c.args)).toEqual([{ useStaging: false, useLocal: true }]));
  });
});
