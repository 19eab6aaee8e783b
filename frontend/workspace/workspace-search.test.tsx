import { act, cleanup, fireEvent, render, screen, waitFor, within } from "@testing-library/react";
import { afterEach, describe, expect, it } from "vitest";
import { asLocalRecording } from "../library/recordings/recording-model";
import { signedInWorkspaceHost } from "../test/host";
import { QuilloryWorkspace } from "./quillory-workspace";
import { asCloudRecording, type RecordingEntry } from "./workspace-model";
import { matchesSearch } from "./workspace-search";

afterEach(cleanup);

const cloudEntry = (raw: Record<string, unknown>): RecordingEntry => {
  const c = asCloudRecording(raw)!;
  return { key: `cloud:${c.id}`, local: null, cloud: c, cloudRecordingIds: [c.id], origin: "cloud", syncStatus: null };
};

describe("matching a search", () => {
  const call = cloudEntry({ id: "303", title: "Customer call", companies: [{ name: "Navy Labs", domain: "navy.example" }], attendees: [{ id: "a", person: { firstName: "Grace", lastName: "Hopper", email: "grace@navy.example" } }] });
  it.each([
    ["every word somewhere", "customer grace", true],
    ["a company's domain", "navy.example", true],
    ["one word missing", "customer budget", false],
    ["an empty search", "  ", true],
  ])("%s", (_, query, expected) => expect(matchesSearch(call, query)).toBe(expected));

  it("keeps a server hit whose words the list does not know, and a local match by its id", () => {
    expect(matchesSearch(call, "compiler", new Set(["303"]))).toBe(true);
    const local: RecordingEntry = { key: "local:l1", local: asLocalRecording({ id: "l1", title: "Notes", created_at: "2026-12-27T09:00:00Z", visited_at: "" })!, cloud: null, cloudRecordingIds: [], origin: "local", syncStatus: null };
    expect(matchesSearch(local, "debugger", new Set(["local:l1"]))).toBe(true);
  });
});

describe("the search field", () => {
  it("asks the cloud from two characters on and lists what it found beside the list's own matches", async () => {
    const host = signedInWorkspaceHost();
    host.handlePartial("list_recordings", () => [{ id: "l1", title: "Compiler notes", created_at: "2026-12-27T09:00:00Z", visited_at: "2026-12-27T09:00:00Z", duration: 60 }]);
    const searched: unknown[] = [];
    host.handlePartial("list_quillory_recordings", (args) => {
      const filter = (args as { request: { filter: { search: string | null } } }).request.filter;
      searched.push(filter.search);
      return filter.search
        ? { authenticated: true, recordings: [{ id: "303", publicId: "p303", title: "Customer call", durationSeconds: 1500 }], hasMore: false }
        : { authenticated: true, recordings: [{ id: "301", publicId: "p301", title: "Design review", durationSeconds: 2520 }], hasMore: false };
    });
    host.handle("search_all_recordings", () => []);
    render(<QuilloryWorkspace variant="embedded" initialSection="recent" localList={<p>local list</p>} />);
    await waitFor(() => expect(screen.getByText("Design review")).toBeTruthy());
    fireEvent.click(screen.getByRole("button", { name: "Search recordings" }));
    const field = screen.getByRole("textbox", { name: "Search" });
    fireEvent.change(field, { target: { value: "c" } });
    await act(() => new Promise((r) => setTimeout(r, 150)));
    expect(searched).toEqual([null]);
    fireEvent.change(field, { target: { value: "compiler" } });
    await waitFor(() => expect(searched).toEqual([null, "compiler"]));
    // The server's hit stays although "compiler" is not in its title.
    await waitFor(() => expect(screen.getByText("Customer call")).toBeTruthy());
    const titles = within(screen.getAllByTestId("workspace-recordings")[0]!.parentElement!.parentElement!).queryAllByRole("listitem").map((li) => li.textContent ?? "");
    expect(titles.some((t) => t.includes("Compiler notes"))).toBe(true);
    expect(screen.queryByText("Design review")).toBeNull();
    fireEvent.keyDown(field, { key: "Escape" });
    await waitFor(() => expect(screen.getByText("Design review")).toBeTruthy());
  });
});
