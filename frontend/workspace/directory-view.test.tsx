import { cleanup, fireEvent, render, screen, waitFor, within } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { memoryHost } from "../test/host";
import { DirectoryView, loadPeople, rememberPersonCount } from "./directory-view";
import { READ_BOUND_MS, READ_GAVE_UP } from "../shell/cloud-read";
import type { WorkspaceData } from "./use-workspace-data";

afterEach(cleanup);

const toasts = vi.hoisted(() => ({ success: vi.fn(), error: vi.fn(), info: vi.fn(), warning: vi.fn(), loading: vi.fn() }));
vi.mock("sonner", async (original) => ({ ...(await original<typeof import("sonner")>()), toast: Object.assign(vi.fn(), toasts) }));

// The directory keeps what it learned per reset generation: each case has its own.
let generation = 0;
let data: WorkspaceData;
beforeEach(() => {
  generation += 1;
  data = { state: "fresh", generation, cloud: [], upcoming: [] } as unknown as WorkspaceData;
});
const person = (n: number) => ({ id: `p${n}`, name: `Person ${String(n).padStart(3, "0")}`, email: `p${n}@example.com` });
const openMenu = (name: string) => fireEvent.pointerDown(screen.getByRole("button", { name }), { button: 0, pointerType: "mouse" });

function host(people: Record<string, unknown>[], counts: (ids: string[]) => { personId: string; recordingCount: number }[] = () => []) {
  const h = memoryHost("dashboard");
  localStorage.setItem("selected_workspace", "1");
  h.handlePartial("list_quillory_people", () => ({ authenticated: true, people, hasMore: false }));
  h.handlePartial("get_quillory_people_recording_counts", (args) => ({ authenticated: true, counts: counts((args as { request: { personIds: string[] } }).request.personIds) }));
  return h;
}

describe("the people list's requests", () => {
  it("asks page after page of 50 with no search, and stops after 100 pages though the service says there are more", async () => {
    const h = memoryHost("dashboard");
    h.handlePartial("list_quillory_people", (args) => {
      const page = (args as { request: { page: number } }).request.page;
      return { authenticated: true, people: [person(page)], hasMore: true };
    });
    const found = await loadPeople(() => {});
    const calls = h.calls.filter((c) => c.cmd === "list_quillory_people").map((c) => (c.args as { request: Record<string, unknown> }).request);
    expect(calls).toHaveLength(100);
    expect(calls.map((r) => r.page)).toEqual(Array.from({ length: 100 }, (_, i) => i + 1));
    expect(calls.every((r) => r.pageSize === 50 && r.search === null)).toBe(true);
    expect(Array.isArray(found) && found.length).toBe(100);
  });

  it("refreshes a person by its count and by a search for its name, together", async () => {
    const h = host([person(1)], (ids) => ids.map((personId) => ({ personId, recordingCount: 3 })));
    render(<DirectoryView section="people" data={data} onOpen={() => {}} />);
    await screen.findByText("3 recordings");
    h.handlePartial("list_quillory_people", () => ({ authenticated: true, people: [{ ...person(1), name: "Person Renamed" }], hasMore: false }));
    openMenu("Actions for Person 001");
    fireEvent.click(await screen.findByRole("menuitem", { name: "Refresh" }));
    await screen.findByText("Person Renamed");
    const refresh = h.calls.slice(-2).map((c) => [c.cmd, (c.args as { request: Record<string, unknown> }).request]);
    expect(refresh).toEqual(
      expect.arrayContaining([
        ["get_quillory_people_recording_counts", expect.objectContaining({ personIds: ["p1"] })],
        ["list_quillory_people", expect.objectContaining({ search: "Person 001", page: 1, pageSize: 50 })],
      ]),
    );
    expect(toasts.success).toHaveBeenCalledWith("Person refreshed");
  });
});

describe("the People section", () => {
  it("shows 100 people a page with their range, and goes back to page 1 when the order changes", async () => {
    host(Array.from({ length: 150 }, (_, i) => person(i + 1)));
    render(<DirectoryView section="people" data={data} onOpen={() => {}} />);
    expect(await screen.findByText("1–100 of 150 people")).toBeTruthy();
    expect(within(screen.getByTestId("directory-list")).getAllByRole("listitem")).toHaveLength(100);
    fireEvent.click(screen.getByRole("button", { name: "Next people page" }));
    expect(await screen.findByText("101–150 of 150 people")).toBeTruthy();
    const rows = within(screen.getByTestId("directory-list")).getAllByRole("listitem");
    expect(rows).toHaveLength(50);
    // Counts of 0 tie, so the rows are by name: page 2 starts at the 101st.
    expect(rows[0]!.textContent).toContain("Person 101");

    openMenu("Display");
    fireEvent.click(await screen.findByRole("menuitem", { name: /Name/ }));
    expect(await screen.findByText("1–100 of 150 people")).toBeTruthy();
  });

  it("switches to the table view from the Display menu, stores it, and sorts by a column's header", async () => {
    host([
      { ...person(1), persona: { name: "Customer" } },
      { ...person(2), company: { id: "61", name: "Navy Labs", domain: "navy.example" } },
    ], (ids) => ids.map((personId) => ({ personId, recordingCount: personId === "p1" ? 1 : 4 })));
    render(<DirectoryView section="people" data={data} onOpen={() => {}} />);
    await screen.findByText("4 recordings");
    openMenu("Display");
    fireEvent.click(await screen.findByRole("radio", { name: "Table" }));
    fireEvent.keyDown(screen.getByRole("menu"), { key: "Escape" });
    await waitFor(() => expect(screen.queryByRole("menu")).toBeNull());
    const table = await screen.findByTestId("directory-table");
    expect(localStorage.getItem("qlw_people_view")).toBe("table");
    expect(within(table).getAllByRole("columnheader").map((h) => h.textContent)).toEqual(["Name", "Persona", "Email", "Company", "Recordings", ""]);
    const firstName = () => within(screen.getByTestId("directory-table")).getAllByRole("row")[1]!.textContent;
    expect(firstName()).toContain("Person 002");
    fireEvent.click(within(table).getByRole("button", { name: "Recordings" }));
    expect(firstName()).toContain("Person 001");
    expect(within(table).getByTestId("persona-pill").textContent).toBe("Customer");
  });

  it("filters People by No recordings only once their counts are exact, and clears the filter with its chip", async () => {
    host([person(1), person(2), person(3)], (ids) => ids.filter((id) => id !== "p3").map((personId) => ({ personId, recordingCount: personId === "p1" ? 0 : 2 })));
    render(<DirectoryView section="people" data={data} onOpen={() => {}} />);
    await screen.findByText("Recording count unavailable");
    openMenu("Filter");
    fireEvent.pointerMove(await screen.findByRole("menuitem", { name: "Recording count" }));
    fireEvent.keyDown(screen.getByRole("menuitem", { name: "Recording count" }), { key: "ArrowRight" });
    fireEvent.click(await screen.findByRole("menuitem", { name: "No recordings" }));
    await waitFor(() => expect(within(screen.getByTestId("directory-list")).getAllByRole("listitem")).toHaveLength(1));
    expect(screen.getByTestId("directory-list").textContent).toContain("Person 001");
    fireEvent.click(screen.getByRole("button", { name: "Clear Recordings: No recordings" }));
    await waitFor(() => expect(within(screen.getByTestId("directory-list")).getAllByRole("listitem")).toHaveLength(3));
  });
});

describe("what the directory keeps", () => {
  it("comes back from an entity page without reloading, with the count the person's page learned", async () => {
    const h = host([person(1), person(2)], () => []);
    const { unmount } = render(<DirectoryView section="people" data={data} onOpen={() => {}} />);
    await waitFor(() => expect(screen.getAllByText("Recording count unavailable")).toHaveLength(2));
    unmount();
    // Person 1's page listed its 7 recordings.
    rememberPersonCount(data.generation, "p1", 7);
    const asked = h.calls.length;
    render(<DirectoryView section="people" data={data} onOpen={() => {}} />);
    expect(await screen.findByText("7 recordings")).toBeTruthy();
    expect(screen.getAllByText("Recording count unavailable")).toHaveLength(1);
    expect(h.calls.slice(asked).map((c) => c.cmd)).toEqual([]);
    cleanup();

    // A reset forgets it all.
    render(<DirectoryView section="people" data={{ ...data, generation: data.generation + 1000 }} onOpen={() => {}} />);
    await waitFor(() => expect(screen.getAllByText("Recording count unavailable")).toHaveLength(2));
    expect(h.calls.slice(asked).map((c) => c.cmd)).toEqual(["list_quillory_people", "get_quillory_people_recording_counts"]);
  });
});

describe("a read of the directory that fails or never answers", () => {
  const four = [1, 2, 3, 4].map(person);

  it("a count that never answers gives up at the bound and says the count is unavailable", async () => {
    vi.useFakeTimers({ shouldAdvanceTime: true });
    try {
      const h = host(four);
      h.handle("get_quillory_people_recording_counts", () => new Promise(() => {}));
      render(<DirectoryView section="people" data={data} onOpen={() => {}} />);
      await waitFor(() => expect(screen.getAllByText("Counting recordings…")).toHaveLength(4));
      await vi.advanceTimersByTimeAsync(READ_BOUND_MS + 1);
      await waitFor(() => expect(screen.getAllByText("Recording count unavailable")).toHaveLength(4));
    } finally {
      vi.useRealTimers();
    }
  });

  it("a people list that hangs after its first page says it gave up, keeps that page, and the next good refresh reads all four", async () => {
    vi.useFakeTimers({ shouldAdvanceTime: true });
    try {
      const h = host(four);
      let hung = true;
      h.handlePartial("list_quillory_people", (args) => {
        const page = (args as { request: { page: number } }).request.page;
        if (page === 2 && hung) return new Promise(() => {});
        return hung ? { authenticated: true, people: four.slice(0, 2), hasMore: true } : { authenticated: true, people: four, hasMore: false };
      });
      const { rerender } = render(<DirectoryView section="people" data={{ ...data, snapshotAt: 1 }} onOpen={() => {}} />);
      await waitFor(() => expect(within(screen.getByTestId("directory-list")).getAllByRole("listitem")).toHaveLength(2));
      await vi.advanceTimersByTimeAsync(READ_BOUND_MS + 1);
      expect((await screen.findByRole("alert")).textContent).toContain(`Could not load every person. ${READ_GAVE_UP}`);
      expect(within(screen.getByTestId("directory-list")).getAllByRole("listitem")).toHaveLength(2);

      hung = false;
      rerender(<DirectoryView section="people" data={{ ...data, snapshotAt: 2 }} onOpen={() => {}} />);
      await waitFor(() => expect(within(screen.getByTestId("directory-list")).getAllByRole("listitem")).toHaveLength(4));
      expect(screen.queryByRole("alert")).toBeNull();
    } finally {
      vi.useRealTimers();
    }
  });

  it("People whose first read fails says it could not load them, not that there are none, and Try again reads again", async () => {
    const h = host(four);
    let failing = true;
    h.handlePartial("list_quillory_people", () => {
      if (failing) throw new Error("Quillory cannot be reached.");
      return { authenticated: true, people: four, hasMore: false };
    });
    render(<DirectoryView section="people" data={data} onOpen={() => {}} />);
    expect((await screen.findByRole("alert")).textContent).toContain("Could not load every person. Quillory cannot be reached.");
    expect(screen.getByText("Could not load people")).toBeTruthy();
    expect(screen.queryByText("No people found")).toBeNull();
    failing = false;
    fireEvent.click(within(screen.getByRole("alert")).getByRole("button", { name: "Try again" }));
    await waitFor(() => expect(screen.queryByRole("alert")).toBeNull());
    expect(screen.getByText("Person 004")).toBeTruthy();
  });
});
