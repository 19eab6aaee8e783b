import { act, cleanup, fireEvent, render, screen, waitFor, within } from "@testing-library/react";
import { afterEach, describe, expect, it, vi } from "vitest";
import { signedInWorkspaceHost } from "../test/host";
import { FOCUS_SEARCH_EVENT, QuilloryWorkspace } from "./quillory-workspace";

afterEach(cleanup);

const toasts = vi.hoisted(() => ({ success: vi.fn(), error: vi.fn(), info: vi.fn(), warning: vi.fn(), loading: vi.fn() }));
vi.mock("sonner", async (original) => ({ ...(await original<typeof import("sonner")>()), toast: Object.assign(vi.fn(), toasts) }));

type Request = { request: Record<string, unknown> & { filter?: Record<string, unknown> } };
const requestOf = (args: unknown) => (args as Request).request;
const wait = (ms: number) => act(() => new Promise((r) => setTimeout(r, ms)));

const ada = { id: "p1", name: "Ada Lovelace", email: "ada@engines.example", company: { id: "c1", name: "Analytical Engines", domain: "engines.example" } };
const grace = { id: "p2", name: "Grace Hopper", email: "grace@navy.example", company: { id: "c2", name: "Navy Labs", domain: "navy.example" } };
const linus = { id: "p3", name: "Linus Pauling", email: "linus@chem.example", company: null };

/** A workspace with two people; Ada's recordings are "Analytical review", and a search among them finds "Engine budget". */
function directoryHost() {
  const host = signedInWorkspaceHost();
  host.handlePartial("get_quillory_people_recording_counts", () => ({ authenticated: true, counts: [] }));
  // The full list has two people; a search of the service also knows Linus.
  host.handlePartial("list_quillory_people", (args) => {
    const search = requestOf(args).search;
    return { authenticated: true, hasMore: false, people: search ? [linus] : [ada, grace] };
  });
  host.handlePartial("list_quillory_recordings", (args) => {
    const filter = requestOf(args).filter ?? {};
    if (!filter.participantIds) return { authenticated: true, recordings: [], hasMore: false, totalCount: 0 };
    const found = filter.search ? [{ id: "402", publicId: "p402", title: "Engine budget" }] : [{ id: "401", publicId: "p401", title: "Analytical review" }];
    return { authenticated: true, recordings: found, hasMore: false, totalCount: found.length };
  });
  host.handle("search_all_recordings", () => []);
  return host;
}

const peopleSearches = (host: ReturnType<typeof directoryHost>) => host.calls.filter((c) => c.cmd === "list_quillory_people" && requestOf(c.args).search !== null).map((c) => requestOf(c.args));
const rowNames = () => [...document.querySelectorAll('[data-view="DirectoryView"] li')].map((li) => li.textContent ?? "");

describe("the search of the directories", () => {
  it("narrows People as typed and, once the typing pauses, adds the people the service finds", async () => {
    const host = directoryHost();
    render(<QuilloryWorkspace variant="workspace" initialSection="people" />);
    await screen.findByText("Grace Hopper");
    fireEvent.click(screen.getByRole("button", { name: "Search people" }));
    const field = screen.getByRole("textbox", { name: "Search" });
    expect(field.getAttribute("placeholder")).toBe("Search recordings, people, companies…");

    // One character narrows the rows but asks the service nothing.
    fireEvent.change(field, { target: { value: "g" } });
    await wait(400);
    expect(peopleSearches(host)).toEqual([]);

    fireEvent.change(field, { target: { value: "grace" } });
    await waitFor(() => expect(rowNames().some((t) => t.includes("Ada Lovelace"))).toBe(false));
    expect(rowNames().some((t) => t.includes("Grace Hopper"))).toBe(true);

    fireEvent.change(field, { target: { value: "linus" } });
    expect(await screen.findByText("Linus Pauling")).toBeTruthy();
    expect(peopleSearches(host).at(-1)).toEqual(expect.objectContaining({ search: "linus", page: 1, pageSize: 50 }));
  });

  it("on a person's page searches that person's recordings, by the service with the person's filter", async () => {
    const host = directoryHost();
    // A recording only on this device is no recording of Ada's, whatever its words.
    host.handlePartial("list_recordings", () => [{ id: "l1", title: "Budget memo", created_at: "2026-12-27T09:00:00Z", visited_at: "2026-12-27T09:00:00Z", duration: 60 }]);
    render(<QuilloryWorkspace variant="workspace" initialSection="people" />);
    fireEvent.click(await screen.findByText("Ada Lovelace"));
    await screen.findByText("Analytical review");
    fireEvent.click(screen.getByRole("button", { name: "Search recordings" }));
    const field = screen.getByRole("textbox", { name: "Search" });
    expect(field.getAttribute("placeholder")).toBe("Search Ada Lovelace");
    fireEvent.change(field, { target: { value: "budget" } });
    // The service's hit is listed although the page had not loaded it; the page's own row does not match.
    expect(await screen.findByText("Engine budget")).toBeTruthy();
    expect(screen.queryByText("Analytical review")).toBeNull();
    expect(screen.queryByText("Budget memo")).toBeNull();
    const searched = host.calls.filter((c) => c.cmd === "list_quillory_recordings" && requestOf(c.args).filter?.search).map((c) => requestOf(c.args).filter);
    expect(searched).toEqual([{ participantIds: ["p1"], search: "budget" }]);
    // Back on the list the search is closed.
    fireEvent.click(screen.getByRole("button", { name: "Back to People" }));
    expect(screen.queryByRole("textbox", { name: "Search" })).toBeNull();
  });

  it("narrows the Collections list by name, and says when none is left", async () => {
    const host = signedInWorkspaceHost();
    host.handlePartial("list_quillory_folders", () => ({ authenticated: true, hasMore: false, folders: ["Product", "Sales"].map((name, i) => ({ id: String(11 + i), publicId: `f-${i}`, name, creatorId: "101", parent: null, itemCount: 0, recordings: [] })) }));
    host.handlePartial("list_quillory_space_access", () => ({ authenticated: true, success: true, spaceId: "11", currentUserId: "101", canManage: true }));
    render(<QuilloryWorkspace variant="workspace" initialSection="spaces" />);
    await screen.findByText("Product");
    fireEvent.click(screen.getByRole("button", { name: "Search collections" }));
    const field = screen.getByRole("textbox", { name: "Search" });
    fireEvent.change(field, { target: { value: "sal" } });
    await waitFor(() => expect(screen.queryByText("Product")).toBeNull());
    expect(screen.getByText("Sales")).toBeTruthy();
    fireEvent.change(field, { target: { value: "marketing" } });
    expect(await screen.findByText("No collections found")).toBeTruthy();
    // The list's own names are searched here: the service's recordings are not asked.
    expect(host.calls.some((c) => c.cmd === "list_quillory_recordings" && requestOf(c.args).filter?.search)).toBe(false);
  });

  it("says in the banner why the service's search failed, and the rows the page holds stay", async () => {
    const host = directoryHost();
    render(<QuilloryWorkspace variant="workspace" initialSection="people" />);
    fireEvent.click(await screen.findByText("Ada Lovelace"));
    await screen.findByText("Analytical review");
    const listed = host.calls.length;
    host.handle("list_quillory_recordings", () => {
      throw new Error("Quillory search is unavailable right now");
    });
    fireEvent.click(screen.getByRole("button", { name: "Search recordings" }));
    fireEvent.change(screen.getByRole("textbox", { name: "Search" }), { target: { value: "analytical" } });
    await waitFor(() => expect(screen.getByRole("alert").textContent).toContain("Quillory search is unavailable right now"));
    expect(host.calls.slice(listed).some((c) => c.cmd === "list_quillory_recordings")).toBe(true);
    expect(screen.getByText("Analytical review")).toBeTruthy();
    expect(toasts.error).not.toHaveBeenCalledWith("Could not search Quillory", expect.anything());
  });
});

describe("the window event that focuses the search", () => {
  it("opens the field where a list can be searched and selects what it holds; Upcoming has none", async () => {
    directoryHost();
    render(<QuilloryWorkspace variant="workspace" initialSection="people" />);
    await screen.findByText("Grace Hopper");
    act(() => void window.dispatchEvent(new Event(FOCUS_SEARCH_EVENT)));
    const field = screen.getByRole<HTMLInputElement>("textbox", { name: "Search" });
    expect(document.activeElement).toBe(field);
    fireEvent.change(field, { target: { value: "ada" } });
    act(() => field.blur());
    act(() => void window.dispatchEvent(new Event(FOCUS_SEARCH_EVENT)));
    expect(document.activeElement).toBe(field);
    expect([field.selectionStart, field.selectionEnd]).toEqual([0, 3]);

    fireEvent.click(screen.getByRole("button", { name: "Upcoming" }));
    act(() => void window.dispatchEvent(new Event(FOCUS_SEARCH_EVENT)));
    expect(screen.queryByRole("textbox", { name: "Search" })).toBeNull();
  });
});

describe("the pages of an opened entity", () => {
  const folder = (id: string, name: string) => ({ id, publicId: `f-${id}`, name, creatorId: "101", parent: null, itemCount: 1, recordings: [] });

  it("are kept across Collections: opening one again shows it without a read, and Refresh reads it anew", async () => {
    const host = signedInWorkspaceHost();
    host.handlePartial("list_quillory_folders", () => ({ authenticated: true, hasMore: false, folders: [folder("11", "Product"), folder("12", "Sales")] }));
    host.handlePartial("list_quillory_space_access", () => ({ authenticated: true, success: true, spaceId: "11", currentUserId: "101", canManage: true }));
    host.handlePartial("list_quillory_folder_recordings", (args) => {
      const id = String(requestOf(args).folderId);
      const card = { id: id === "11" ? "301" : "302", publicId: `p${id}`, title: id === "11" ? "Design review" : "Pipeline call" };
      return { authenticated: true, folderId: id, recordings: [{ recordingId: card.id, recordingPublicId: card.publicId }], recordingCards: [card], hasMore: false, totalCount: 1 };
    });
    render(<QuilloryWorkspace variant="embedded" initialSection="spaces" />);
    const reads = (id: string) => host.calls.filter((c) => c.cmd === "list_quillory_folder_recordings" && requestOf(c.args).folderId === id).length;
    const visits = [["Product", "Design review"], ["Sales", "Pipeline call"], ["Product", "Design review"]] as const;
    for (const [i, [name, title]] of visits.entries()) {
      fireEvent.click(await screen.findByText(name));
      await waitFor(() => expect(within(screen.getByTestId("workspace-recordings")).getByText(title)).toBeTruthy());
      if (i < visits.length - 1) fireEvent.click(screen.getByRole("button", { name: "Back to Collections" }));
    }
    expect([reads("11"), reads("12")]).toEqual([1, 1]);
    await waitFor(() => expect((screen.getByRole("button", { name: "Refresh Dozovoza data" }) as HTMLButtonElement).disabled).toBe(false));
    fireEvent.click(screen.getByRole("button", { name: "Refresh Dozovoza data" }));
    await waitFor(() => expect(reads("11")).toBe(2));
  });

  it("of a person are paged from the service, and Refresh reads every page shown again so the list stays on its page", async () => {
    const host = directoryHost();
    const card = (n: number) => ({ id: String(1000 + n), publicId: `p${1000 + n}`, title: `Session ${n}`, durationSeconds: 60 });
    host.handlePartial("list_quillory_recordings", (args) => {
      const { page, filter } = requestOf(args) as { page: number; filter?: Record<string, unknown> };
      if (!filter?.participantIds) return { authenticated: true, recordings: [], hasMore: false, totalCount: 0 };
      return page === 1 ? { authenticated: true, recordings: Array.from({ length: 100 }, (_, i) => card(i)), hasMore: true, totalCount: 103 } : { authenticated: true, recordings: [card(100), card(101), card(102)], hasMore: false, totalCount: 103 };
    });
    render(<QuilloryWorkspace variant="workspace" initialSection="people" />);
    fireEvent.click(await screen.findByText("Ada Lovelace"));
    expect(await screen.findByText("1–100 of 103 recordings")).toBeTruthy();
    fireEvent.click(screen.getByRole("button", { name: "Next recordings page" }));
    expect(await screen.findByText("101–103 of 103 recordings")).toBeTruthy();
    const pagesRead = () => host.calls.filter((c) => c.cmd === "list_quillory_recordings" && requestOf(c.args).filter?.participantIds).map((c) => requestOf(c.args).page);
    expect(pagesRead()).toEqual([1, 2]);
    await waitFor(() => expect((screen.getByRole("button", { name: "Refresh Dozovoza data" }) as HTMLButtonElement).disabled).toBe(false));
    fireEvent.click(screen.getByRole("button", { name: "Refresh Dozovoza data" }));
    await waitFor(() => expect(pagesRead()).toEqual([1, 2, 1, 2]));
    expect(await screen.findByText("101–103 of 103 recordings")).toBeTruthy();
    expect(screen.getByText("Session 102")).toBeTruthy();
  });

  it("of a Collection are read again on Refresh as far as the list had paged", async () => {
    const host = signedInWorkspaceHost();
    host.handlePartial("list_quillory_folders", () => ({ authenticated: true, hasMore: false, folders: [folder("11", "Product")] }));
    host.handlePartial("list_quillory_space_access", () => ({ authenticated: true, success: true, spaceId: "11", currentUserId: "101", canManage: true }));
    host.handlePartial("list_quillory_folder_recordings", (args) => {
      const page = Number(requestOf(args).page);
      const cards = Array.from({ length: page === 1 ? 100 : 2 }, (_, i) => ({ id: String(page * 1000 + i), publicId: `p${page * 1000 + i}`, title: `Member ${page}-${i}` }));
      return { authenticated: true, folderId: "11", recordings: cards.map((c) => ({ recordingId: c.id, recordingPublicId: c.publicId })), recordingCards: cards, hasMore: page === 1, totalCount: 102 };
    });
    render(<QuilloryWorkspace variant="embedded" initialSection="spaces" />);
    fireEvent.click(await screen.findByText("Product"));
    expect(await screen.findByText("1–100 of 102 recordings")).toBeTruthy();
    fireEvent.click(screen.getByRole("button", { name: "Next recordings page" }));
    expect(await screen.findByText("101–102 of 102 recordings")).toBeTruthy();
    const pagesRead = () => host.calls.filter((c) => c.cmd === "list_quillory_folder_recordings").map((c) => requestOf(c.args).page);
    await waitFor(() => expect((screen.getByRole("button", { name: "Refresh Dozovoza data" }) as HTMLButtonElement).disabled).toBe(false));
    fireEvent.click(screen.getByRole("button", { name: "Refresh Dozovoza data" }));
    await waitFor(() => expect(pagesRead()).toEqual([1, 2, 1, 2]));
    expect(await screen.findByText("101–102 of 102 recordings")).toBeTruthy();
    expect(screen.getByText("Member 2-1")).toBeTruthy();
  });

  it("of a person are read once while the snapshot stands, and anew after the workspace changes", async () => {
    const host = directoryHost();
    render(<QuilloryWorkspace variant="workspace" initialSection="people" />);
    const reads = () => host.calls.filter((c) => c.cmd === "list_quillory_recordings" && requestOf(c.args).filter?.participantIds).length;
    for (let visit = 0; visit < 2; visit += 1) {
      fireEvent.click(await screen.findByText("Ada Lovelace"));
      expect(await screen.findByText("Analytical review")).toBeTruthy();
      fireEvent.click(screen.getByRole("button", { name: "Back to People" }));
    }
    expect(reads()).toBe(1);
    await act(async () => host.deliver("quillory-workspace-changed", {}));
    fireEvent.click(await screen.findByText("Ada Lovelace"));
    expect(await screen.findByText("Analytical review")).toBeTruthy();
    expect(reads()).toBe(2);
  });
});

describe("the recordings of an open person, company or series", () => {
  it.each([
    ["people", "Ada Lovelace", { participantIds: ["p1"] }],
    ["companies", "Analytical Engines", { companyIds: ["c1"] }],
    ["series", "Weekly planning", { calendarEventIcalUid: "uid-7@cal" }],
  ] as const)("in %s are narrowed by the meeting chip, 'is' then 'is not'", async (section, name, filter) => {
    const host = directoryHost();
    host.handlePartial("list_quillory_series", () => ({ authenticated: true, series: [{ id: "uid-7@cal", name: "Weekly planning", recordingCount: 2, latestAt: null, latestRecordingId: "cr-1" }] }));
    const cards = [
      { id: "401", publicId: "p401", title: "Analytical review", calendarEvent: { id: "e1", title: "Planning" } },
      { id: "402", publicId: "p402", title: "Roadmap call", calendarEvent: { id: "e2", title: "Roadmap" } },
    ];
    // The entity's listing has the two; the workspace's own first page ({search: null}) has none.
    host.handlePartial("list_quillory_recordings", (args) => ({ authenticated: true, recordings: requestOf(args).filter?.search === undefined && Object.keys(requestOf(args).filter ?? {}).length ? cards : [], hasMore: false, totalCount: 2 }));
    render(<QuilloryWorkspace variant="workspace" initialSection={section} />);
    fireEvent.click(await screen.findByText(name));
    // A row is titled by its meeting.
    await screen.findByText("Roadmap");
    expect(host.calls.some((c) => c.cmd === "list_quillory_recordings" && JSON.stringify(requestOf(c.args).filter) === JSON.stringify(filter))).toBe(true);
    const titles = () => within(document.querySelector<HTMLElement>('[data-view="EntityPage"]')!).queryAllByRole("listitem").map((li) => li.querySelector(".t-body-strong")?.textContent ?? "");
    fireEvent.pointerDown(screen.getByRole("button", { name: "Filter" }), { button: 0, ctrlKey: false });
    fireEvent.click(await screen.findByRole("menuitem", { name: "Meeting" }));
    fireEvent.click(await screen.findByRole("checkbox", { name: "Planning" }));
    fireEvent.keyDown(document.activeElement ?? document.body, { key: "Escape" });
    await waitFor(() => expect(titles()).toEqual(["Planning"]));
    fireEvent.pointerDown(screen.getByRole("button", { name: /^is$/ }), { button: 0, ctrlKey: false });
    fireEvent.click(await screen.findByRole("menuitem", { name: "is not" }));
    await waitFor(() => expect(titles()).toEqual(["Roadmap"]));
  });
});
