import { cleanup, fireEvent, render, screen, waitFor, within } from "@testing-library/react";
import { afterEach, describe, expect, it, vi } from "vitest";
import { signedInWorkspaceHost } from "../test/host";
import { QuilloryWorkspace } from "./quillory-workspace";

afterEach(cleanup);

const toasts = vi.hoisted(() => ({ success: vi.fn(), error: vi.fn(), info: vi.fn(), warning: vi.fn(), loading: vi.fn() }));
vi.mock("sonner", async (original) => ({ ...(await original<typeof import("sonner")>()), toast: Object.assign(vi.fn(), toasts) }));

/** A signed-in workspace whose series listing answers `answer` (its call number from 1). */
function seriesHost(answer: (call: number) => { name: string } | Error) {
  const host = signedInWorkspaceHost();
  host.handle("list_quillory_people", () => ({ authenticated: true, environment: "production", workspaceId: "1", people: [], page: 1, pageSize: 50, limit: 50, offset: 0, hasMore: false, totalCount: 0 }));
  let calls = 0;
  host.handle("list_quillory_series", () => {
    const a = answer(++calls);
    if (a instanceof Error) throw a;
    return { authenticated: true, environment: "production", workspaceId: "1", series: [{ id: "weekly@engines", name: a.name, recordingCount: 2, latestRecordingId: "", latestAt: null }] };
  });
  return { host, calls: () => calls };
}

const refreshButton = () => screen.getByRole("button", { name: "Refresh Dozovoza data" });
const section = (name: string) => fireEvent.click(within(screen.getByRole("navigation", { name: "Workspace sections" })).getByRole("button", { name }));

describe("the Series section's list", () => {
  it("is listed once per reset, again from the refresh button, and a failure shows in the banner with Try again", async () => {
    const { host, calls } = seriesHost((n) => (n === 3 ? new Error("Quillory cannot be reached.") : { name: n < 4 ? "Weekly sync" : "Weekly sync renamed" }));
    render(<QuilloryWorkspace variant="workspace" initialSection="series" />);
    await screen.findByText("Weekly sync");
    section("People");
    section("Series");
    await screen.findByText("Weekly sync");
    expect(calls()).toBe(1);

    host.deliver("quillory-workspace-changed", {});
    await waitFor(() => expect(calls()).toBe(2));

    await waitFor(() => expect(refreshButton().hasAttribute("disabled")).toBe(false));
    fireEvent.click(refreshButton());
    const banner = await screen.findByRole("alert");
    expect(banner.textContent).toContain("Quillory cannot be reached.");
    // What was listed stays, and the failure is said once, in the banner.
    expect(screen.getByText("Weekly sync")).toBeTruthy();
    expect(toasts.error).not.toHaveBeenCalled();

    fireEvent.click(within(banner).getByRole("button", { name: "Try again" }));
    await screen.findByText("Weekly sync renamed");
    expect(screen.queryByRole("alert")).toBeNull();
    expect(calls()).toBe(4);
  });

  it("is listed again by the refresh button in another section once it was listed, and not before", async () => {
    const { calls } = seriesHost(() => ({ name: "Weekly sync" }));
    render(<QuilloryWorkspace variant="workspace" initialSection="people" />);
    await waitFor(() => expect(refreshButton().hasAttribute("disabled")).toBe(false));
    fireEvent.click(refreshButton());
    await waitFor(() => expect(refreshButton().hasAttribute("disabled")).toBe(false));
    expect(calls()).toBe(0);

    section("Series");
    await screen.findByText("Weekly sync");
    section("People");
    fireEvent.click(refreshButton());
    await waitFor(() => expect(calls()).toBe(2));
  });
});
