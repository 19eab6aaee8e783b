import { cleanup, fireEvent, render, screen, waitFor, within } from "@testing-library/react";
import { afterEach, describe, expect, it } from "vitest";
import type { DateRange } from "../library/filters/filter-model";
import { asLocalRecording } from "../library/recordings/recording-model";
import { memoryHost } from "../test/host";
import { AddRecordingsDialog, keepsByDate, serviceDateFilter } from "./add-recordings-dialog";
import type { HostedCollection } from "./hosted-collections";
import { asCloudRecording } from "./workspace-model";

afterEach(cleanup);

// 3 to 5 December 2026, whole days in the machine's own zone.
const range: DateRange = { start: { year: 2026, month: 11, day: 3 }, end: { year: 2026, month: 11, day: 5 } };

describe("the Add recordings dialog's date filter", () => {
  it("is the service's for 'is' (the first day's start to the last day's end) and never for 'is not'", () => {
    expect(serviceDateFilter({ date: range, dateCondition: "is" })).toEqual({ displayTsGte: new Date(2026, 11, 3, 0, 0, 0, 0).toISOString(), displayTsLte: new Date(2026, 11, 5, 23, 59, 59, 999).toISOString() });
    expect(serviceDateFilter({ date: range, dateCondition: "is not" })).toEqual({});
    expect(serviceDateFilter({ date: null, dateCondition: "is" })).toEqual({});
  });

  it.each([
    ["inside the range, 'is not'", new Date(2026, 11, 5, 23, 30), "is not", false],
    ["the day after, 'is not'", new Date(2026, 11, 6, 0, 10), "is not", true],
    ["inside the range, 'is' (the service already chose)", new Date(2026, 11, 4), "is", true],
  ] as const)("keeps a found recording %s: %s", (_, at, condition, kept) => {
    const cloud = asCloudRecording({ id: "1", title: "x", displayTs: at.toISOString() })!;
    expect(keepsByDate({ local: null, cloud }, { date: range, dateCondition: condition })).toBe(kept);
  });
});

describe("the Add recordings dialog's filters in the program's views", () => {
  const product = { id: "11", name: "Product", parent: null, permission: "private", canManage: true, createdByCurrentUser: true, recordings: [{ recordingId: "301", recordingPublicId: "p301" }] } as HostedCollection;
  const local = (id: string, extra: Record<string, unknown>) => asLocalRecording({ id, title: id, created_at: "2026-12-04T09:00:00Z", visited_at: "", duration: 300, ...extra })!;

  it("Upload narrows this device's recordings by a meeting chip, 'is' or 'is not'", async () => {
    memoryHost("dashboard");
    localStorage.setItem("selected_workspace", "1");
    const locals = [local("Kickoff", { event_title: "Planning" }), local("Retro", { event_title: "Retrospective" }), local("Memo", {})];
    render(<AddRecordingsDialog collection={product} locals={locals} links={[]} onClose={() => {}} onAdd={() => {}} onUpload={() => {}} />);
    fireEvent.click(screen.getByRole("radio", { name: "Upload" }));
    const titles = () => within(screen.getByRole("dialog")).queryAllByRole("checkbox").map((c) => c.querySelector(".t-body-strong")?.textContent ?? "").filter(Boolean);
    expect(titles()).toEqual(["Planning", "Retrospective", "Memo"]);
    fireEvent.pointerDown(screen.getByRole("button", { name: "Filter" }), { button: 0, ctrlKey: false });
    fireEvent.click(await screen.findByRole("menuitem", { name: "Meeting" }));
    fireEvent.click(await screen.findByRole("checkbox", { name: "Planning" }));
    fireEvent.keyDown(document.activeElement ?? document.body, { key: "Escape" });
    await waitFor(() => expect(titles()).toEqual(["Planning"]));
    // The chip turns the condition round.
    const chip = screen.getByRole("button", { name: /^is$/ });
    fireEvent.pointerDown(chip, { button: 0, ctrlKey: false });
    fireEvent.click(await screen.findByRole("menuitem", { name: "is not" }));
    await waitFor(() => expect(titles()).toEqual(["Retrospective", "Memo"]));
  });

  it("Add offers only the date among its filters, and leaves out what the Collection holds", async () => {
    const host = memoryHost("dashboard");
    localStorage.setItem("selected_workspace", "1");
    const filters: unknown[] = [];
    host.handlePartial("list_quillory_recordings", (args) => {
      filters.push((args as { request: { filter: unknown } }).request.filter);
      return { authenticated: true, recordings: [{ id: "301", title: "Already in" }, { id: "302", title: "Design review", displayTs: "2026-12-04T10:00:00Z" }], hasMore: false };
    });
    render(<AddRecordingsDialog collection={product} locals={[]} links={[]} onClose={() => {}} onAdd={() => {}} onUpload={() => {}} />);
    await waitFor(() => expect(screen.getByText("Design review")).toBeTruthy());
    expect(screen.queryByText("Already in")).toBeNull();
    expect(filters).toEqual([{ search: null }]);
    fireEvent.pointerDown(screen.getByRole("button", { name: "Filter" }), { button: 0, ctrlKey: false });
    expect((await screen.findAllByRole("menuitem")).map((m) => m.textContent)).toEqual(["Date"]);
  });
});
