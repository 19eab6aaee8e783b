import { cleanup, fireEvent, render, screen, waitFor } from "@testing-library/react";
import { afterEach, describe, expect, it, vi } from "vitest";
import { signedInWorkspaceHost } from "../test/host";
import { QuilloryWorkspace } from "./quillory-workspace";

afterEach(cleanup);

function signedInHost() {
  const host = signedInWorkspaceHost();
  host.handlePartial("list_quillory_recordings", () => ({ authenticated: true, recordings: [], hasMore: false, totalCount: 0 }));
  host.handlePartial("get_quillory_people_recording_counts", () => ({ authenticated: true, counts: [] }));
  host.handlePartial("list_quillory_people", () => ({
    authenticated: true,
    hasMore: false,
    people: [
      { id: "p1", firstName: "Ada", lastName: "Lovelace", company: { id: "c1", name: "Analytical Engines", domain: "engines.example" } },
      { id: "p2", firstName: "Grace", lastName: "Hopper", company: { id: "c2", name: "Navy Labs", domain: null } },
    ],
  }));
  return host;
}

describe("a company pinned to the sidebar from its page", () => {
  it("reports every company of the people loaded, and toggles the open one with its menu's checkbox", async () => {
    signedInHost();
    const discovered = vi.fn();
    const change = vi.fn();
    const { rerender } = render(<QuilloryWorkspace variant="workspace" initialSection="companies" smartSidebarFavoriteIds={new Set()} onSmartSidebarFavoriteChange={change} onSmartSidebarEntitiesDiscovered={discovered} />);
    await waitFor(() => expect(discovered).toHaveBeenCalled());
    // A company without a domain keeps no stand-in subtitle.
    expect(discovered.mock.calls.at(-1)![0]).toEqual([
      { kind: "company", id: "c1", name: "Analytical Engines", subtitle: "engines.example" },
      { kind: "company", id: "c2", name: "Navy Labs" },
    ]);
    fireEvent.click(await screen.findByText("Navy Labs"));
    const menu = await screen.findByRole("button", { name: "Company actions" });
    fireEvent.pointerDown(menu, { button: 0, ctrlKey: false });
    const item = await screen.findByRole("menuitemcheckbox", { name: "Show in sidebar" });
    expect(item.getAttribute("aria-checked")).toBe("false");
    fireEvent.click(item);
    expect(change).toHaveBeenCalledWith({ kind: "company", id: "c2", name: "Navy Labs" }, true);

    rerender(<QuilloryWorkspace variant="workspace" initialSection="companies" smartSidebarFavoriteIds={new Set(["company:c2"])} onSmartSidebarFavoriteChange={change} onSmartSidebarEntitiesDiscovered={discovered} />);
    fireEvent.pointerDown(screen.getByRole("button", { name: "Company actions" }), { button: 0, ctrlKey: false });
    const checked = await screen.findByRole("menuitemcheckbox", { name: "Show in sidebar" });
    expect(checked.getAttribute("aria-checked")).toBe("true");
    fireEvent.click(checked);
    expect(change).toHaveBeenLastCalledWith({ kind: "company", id: "c2", name: "Navy Labs" }, false);
  });
});
