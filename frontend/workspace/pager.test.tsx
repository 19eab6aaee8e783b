import { cleanup, fireEvent, render, screen, waitFor, within } from "@testing-library/react";
import { afterEach, describe, expect, it, vi } from "vitest";
import { signedInWorkspaceHost } from "../test/host";
import { findPages, Pager, pageWindow, rangeText } from "./pager";
import { QuilloryWorkspace } from "./quillory-workspace";

afterEach(cleanup);

const cloudPage = (page: number, count: number) => Array.from({ length: count }, (_, i) => ({ id: String(page * 1000 + i), publicId: `p${page}-${i}`, title: `Call ${page}-${i}`, durationSeconds: 600, displayTs: new Date(Date.UTC(2026, 11, 1) - (page * 1000 + i) * 60_000).toISOString(), status: { transcript: "completed" } }));

describe("the page window", () => {
  it.each([
    ["the first of many", 1, 20, [1, 2, 3, 4, 5]],
    ["still five while the current page is low", 3, 20, [1, 2, 3, 4, 5]],
    ["two past the current page once it is further on", 7, 20, [5, 6, 7, 8, 9]],
    ["never past the last page", 19, 20, [16, 17, 18, 19, 20]],
    ["fewer pages than the window", 2, 3, [1, 2, 3]],
    ["only the current page when their number is unknown", 4, null, [4]],
  ] as const)("%s", (_, page, count, expected) => expect(pageWindow(page, count)).toEqual(expected));
});

describe("the range line", () => {
  it.each([
    ["one page of a list", rangeText("list", 1, 100, 1, 1, false, false), "1 recording"],
    ["one page, several", rangeText("list", 1, 100, 42, 42, false, false), "42 recordings"],
    ["a second page with more on the service", rangeText("list", 2, 100, 100, 200, true, true), "101–200 of 200+ recordings"],
    ["a search's last page", rangeText("search", 3, 100, 7, 207, false, true), "201–207 of 207 matching recordings"],
    ["an entity's page against its server total", rangeText("entity", 1, 100, 100, 340, true, true), "1–100 of 340 recordings"],
  ])("%s", (_, text, expected) => expect(text).toBe(expected));
});

describe("finding a page", () => {
  it("keeps digits only and lists every page holding them", () => {
    expect(findPages(25, "")).toHaveLength(25);
    expect(findPages(25, "2")).toEqual([2, 12, 20, 21, 22, 23, 24, 25]);
    expect(findPages(25, "a1b5")).toEqual([15]);
    expect(findPages(9, "42")).toEqual([]);
  });

  it("jumps to the first match on Enter from a '…' menu, and says when no page matches", async () => {
    const onPage = vi.fn();
    render(<Pager page={7} pageCount={30} noun="recordings" range="601–700 of 3000 recordings" onPage={onPage} />);
    // Pages 5–9 are shown, so both menus are offered.
    expect(screen.getAllByRole("button", { name: /^Page \d+$/ }).map((b) => b.textContent)).toEqual(["5", "6", "7", "8", "9"]);
    expect(screen.getByRole("button", { name: "Page 7" }).getAttribute("aria-current")).toBe("page");
    fireEvent.click(screen.getByRole("button", { name: "Later pages" }));
    const find = await screen.findByRole("textbox", { name: "Find a page" });
    fireEvent.change(find, { target: { value: "9x9" } });
    expect(screen.getByText("No page 99")).toBeTruthy();
    fireEvent.change(find, { target: { value: "2" } });
    const grid = screen.getByRole("group", { name: "Later pages" });
    expect(within(grid).getAllByRole("button").map((b) => b.textContent)).toEqual(["2", "12", "20", "21", "22", "23", "24", "25", "26", "27", "28", "29"]);
    fireEvent.keyDown(find, { key: "Enter" });
    expect(onPage).toHaveBeenCalledWith(2);
  });

  it("has no menus when the window shows every page, and no Next on the last one", () => {
    render(<Pager page={3} pageCount={3} noun="people" range="" onPage={() => {}} />);
    expect(screen.queryByRole("button", { name: "Earlier pages" })).toBeNull();
    expect(screen.queryByRole("button", { name: "Later pages" })).toBeNull();
    expect((screen.getByRole("button", { name: "Next people page" }) as HTMLButtonElement).disabled).toBe(true);
    expect((screen.getByRole("button", { name: "Previous people page" }) as HTMLButtonElement).disabled).toBe(false);
  });
});

describe("paging Recent past what is loaded", () => {

  it("fetches the next server page first, then shows it; a failed fetch leaves the list where it was", async () => {
    const host = signedInWorkspaceHost();
    const asked: number[] = [];
    let failures = 1;
    host.handlePartial("list_quillory_recordings", (args) => {
      const page = (args as { request: { page: number } }).request.page;
      asked.push(page);
      if (page > 1 && failures-- > 0) throw new Error("Quillory is busy");
      return { authenticated: true, recordings: cloudPage(page, page === 1 ? 100 : 30), hasMore: page === 1 };
    });
    render(<QuilloryWorkspace variant="embedded" initialSection="recent" />);
    await waitFor(() => expect(screen.getByText("1–100 of 100+ recordings")).toBeTruthy());
    expect(screen.getByText("Call 1-0")).toBeTruthy();
    fireEvent.click(screen.getByRole("button", { name: "Next recordings page" }));
    await waitFor(() => expect(asked).toEqual([1, 2]));
    // The failed fetch leaves the first page on screen.
    await waitFor(() => expect((screen.getByRole("button", { name: "Next recordings page" }) as HTMLButtonElement).disabled).toBe(false));
    expect(screen.getByText("1–100 of 100+ recordings")).toBeTruthy();
    fireEvent.click(screen.getByRole("button", { name: "Next recordings page" }));
    await waitFor(() => expect(screen.getByText("101–130 of 130 recordings")).toBeTruthy());
    expect(asked).toEqual([1, 2, 2]);
    expect(screen.getByText("Call 2-0")).toBeTruthy();
    expect(screen.queryByText("Call 1-0")).toBeNull();
    expect((screen.getByRole("button", { name: "Next recordings page" }) as HTMLButtonElement).disabled).toBe(true);
    fireEvent.click(screen.getByRole("button", { name: "Page 1" }));
    expect(screen.getByText("Call 1-0")).toBeTruthy();
    expect(asked).toEqual([1, 2, 2]);
  });
});

describe("paging an open Collection", () => {
  it("takes the Collection's next server page, with its total in the range line", async () => {
    const host = signedInWorkspaceHost();
    host.handlePartial("list_quillory_folders", () => ({ authenticated: true, hasMore: false, folders: [{ id: "11", publicId: "f-11", name: "Product", creatorId: "101", parent: null, itemCount: 130 }] }));
    host.handlePartial("list_quillory_space_access", () => ({ authenticated: true, success: true, spaceId: "11", currentUserId: "101", canManage: true }));
    const pages: number[] = [];
    host.handlePartial("list_quillory_folder_recordings", (args) => {
      const page = (args as { request: { page: number } }).request.page;
      pages.push(page);
      const cards = cloudPage(page, page === 1 ? 100 : 30);
      return { authenticated: true, folderId: "11", recordings: cards.map((c) => ({ recordingId: c.id, recordingPublicId: c.publicId })), recordingCards: cards, hasMore: page === 1, totalCount: 130 };
    });
    render(<QuilloryWorkspace variant="embedded" initialSection="spaces" />);
    fireEvent.click(await screen.findByText("Product"));
    await waitFor(() => expect(screen.getByText("1–100 of 130 recordings")).toBeTruthy());
    // The number of an entity's pages is the service's to know: only the current one is shown.
    expect(screen.getAllByRole("button", { name: /^Page \d+$/ }).map((b) => b.textContent)).toEqual(["1"]);
    fireEvent.click(screen.getByRole("button", { name: "Next recordings page" }));
    await waitFor(() => expect(screen.getByText("101–130 of 130 recordings")).toBeTruthy());
    expect(pages).toEqual([1, 2]);
    expect(screen.getByText("Call 2-29")).toBeTruthy();
    expect((screen.getByRole("button", { name: "Next recordings page" }) as HTMLButtonElement).disabled).toBe(true);
  });
});

describe("paging a search", () => {
  it("reads the search's next server page, and says the matches are matching recordings", async () => {
    const host = signedInWorkspaceHost();
    host.handle("search_all_recordings", () => []);
    const asked: [string | null, number][] = [];
    host.handlePartial("list_quillory_recordings", (args) => {
      const { page, filter } = (args as { request: { page: number; filter: { search: string | null } } }).request;
      asked.push([filter.search, page]);
      if (!filter.search) return { authenticated: true, recordings: cloudPage(1, 3), hasMore: false };
      return { authenticated: true, recordings: cloudPage(page + 1, page === 1 ? 100 : 5), hasMore: page === 1 };
    });
    render(<QuilloryWorkspace variant="embedded" initialSection="recent" />);
    await waitFor(() => expect(screen.getByText("Call 1-0")).toBeTruthy());
    fireEvent.click(screen.getByRole("button", { name: "Search recordings" }));
    fireEvent.change(screen.getByRole("textbox", { name: "Search" }), { target: { value: "Call" } });
    await waitFor(() => expect(screen.getByText("1–100 of 103+ matching recordings")).toBeTruthy());
    fireEvent.click(screen.getByRole("button", { name: "Next recordings page" }));
    await waitFor(() => expect(screen.getByText("101–108 of 108 matching recordings")).toBeTruthy());
    expect(asked).toEqual([[null, 1], ["Call", 1], ["Call", 2]]);
  });
});
