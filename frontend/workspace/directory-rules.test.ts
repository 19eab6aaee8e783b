import { afterEach, describe, expect, it } from "vitest";
import type { DirectoryItem } from "./directory-model";
import { applyFilters, chipValues, DEFAULT_SORT, directoryRows, NO_FILTERS, nextSort, pageRange, pageWindow, personaTone, readColumns, readView, readWide, sortRows, writeColumns, writeWide, type BucketKey, type DirectoryRow } from "./directory-rules";
import { asUpcomingEvents } from "./home-model";
import { asCloudRecordings } from "./workspace-model";

afterEach(() => localStorage.clear());

const item = (id: string, extra: Partial<DirectoryItem> = {}): DirectoryItem => ({ id, kind: "person", name: id, subtitle: "", email: null, domain: null, companyId: null, companyName: null, count: 0, countStatus: "exact", recordingIds: new Set(), ...extra });
const row = (id: string, extra: Partial<DirectoryRow> = {}): DirectoryRow => ({ ...item(id), lastAt: null, lastRecording: null, nextAt: null, people: [], ...extra });
const names = (rows: readonly DirectoryRow[]) => rows.map((r) => r.name);

describe("directory sorting", () => {
  it("takes a new field's first direction and flips the current one", () => {
    expect(nextSort("people", DEFAULT_SORT, "name")).toEqual({ field: "name", descending: false });
    expect(nextSort("people", DEFAULT_SORT, "last")).toEqual({ field: "last", descending: true });
    expect(nextSort("people", DEFAULT_SORT, "count")).toEqual({ field: "count", descending: false });
    expect(nextSort("series", { field: "name", descending: false }, "next")).toEqual({ field: "next", descending: false });
  });

  it("sorts by recordings descending with ties by name, and rows without a value last", () => {
    const rows = [row("Cy", { count: 2 }), row("Al", { count: 5 }), row("Bo", { count: 2 }), row("Di", { count: 0, persona: "Customer" })];
    expect(names(sortRows(rows, DEFAULT_SORT))).toEqual(["Al", "Bo", "Cy", "Di"]);
    // Only Di has a persona: the others follow by name, in either direction.
    expect(names(sortRows(rows, { field: "persona", descending: false }))).toEqual(["Di", "Al", "Bo", "Cy"]);
    expect(names(sortRows(rows, { field: "persona", descending: true }))).toEqual(["Di", "Al", "Bo", "Cy"]);
  });

  it("lists series with an upcoming meeting first even when sorting by next meeting descending", () => {
    const rows = [row("None A", { kind: "series" }), row("Soon", { kind: "series", nextAt: 1_000 }), row("None B", { kind: "series" }), row("Later", { kind: "series", nextAt: 9_000 })];
    expect(names(sortRows(rows, { field: "next", descending: true }))).toEqual(["Later", "Soon", "None A", "None B"]);
    expect(names(sortRows(rows, { field: "next", descending: false }))).toEqual(["Soon", "Later", "None A", "None B"]);
  });
});

describe("directory filters", () => {
  it.each<[BucketKey, number[]]>([
    ["none", [0]],
    ["1-5", [1, 5]],
    ["6-10", [6, 10]],
    ["51-100", [51, 100]],
    ["100+", [100, 250]],
  ])("the %s bucket keeps counts %j", (bucket, kept) => {
    const rows = [0, 1, 5, 6, 10, 11, 51, 100, 250].map((n) => row(`c${n}`, { count: n }));
    expect(applyFilters(rows, { ...NO_FILTERS, count: bucket }).map((r) => r.count)).toEqual(kept);
  });

  it("keeps only people whose exact count is 0 under No recordings, not those still counting or unavailable", () => {
    const rows = [row("exact", { count: 0 }), row("counting", { count: 0, countStatus: "loading" }), row("unknown", { count: 0, countStatus: "unavailable" }), row("company", { kind: "company", count: 0, countStatus: "loading" })];
    expect(names(applyFilters(rows, { ...NO_FILTERS, count: "none" }))).toEqual(["exact", "company"]);
  });

  it("drops rows without a last recording from a date range and keeps the range inclusive", () => {
    const rows = [row("never"), row("before", { lastAt: 99 }), row("first", { lastAt: 100 }), row("last", { lastAt: 200 }), row("after", { lastAt: 201 })];
    expect(names(applyFilters(rows, { ...NO_FILTERS, last: { from: 100, to: 200 } }))).toEqual(["first", "last"]);
    expect(names(applyFilters(rows, { ...NO_FILTERS, last: { from: null, to: null } }))).toEqual(["before", "first", "last", "after"]);
  });

  it("matches a person's domain from its company, else from its email", () => {
    const rows = [row("navy", { domain: "navy.example", email: "g@other.example" }), row("mail", { email: "a@Bletchley.example" }), row("none")];
    expect(names(applyFilters(rows, { ...NO_FILTERS, domains: ["bletchley.example"] }))).toEqual(["mail"]);
    expect(names(applyFilters(rows, { ...NO_FILTERS, domains: ["other.example"] }))).toEqual([]);
    expect(names(applyFilters([...rows, row("p", { persona: "Customer", companyName: "Navy Labs" })], { ...NO_FILTERS, personas: ["Customer"], companies: ["Navy Labs"] }))).toEqual(["p"]);
  });

  it("shows one or two chosen values on a chip and counts the rest", () => {
    expect([chipValues(["A"]), chipValues(["A", "B"]), chipValues(["A", "B", "C", "D"])]).toEqual(["A", "A, B", "A, B +2"]);
  });
});

describe("the People pager", () => {
  it.each<[number, number, number, number, string]>([
    [250, 1, 0, 100, "1–100 of 250 people"],
    [250, 3, 200, 250, "201–250 of 250 people"],
    [250, 9, 200, 250, "201–250 of 250 people"],
    [100, 2, 0, 100, "1–100 of 100 people"],
    [0, 1, 0, 0, "0 people"],
  ])("%i people on page %i show rows %i to %i", (total, page, start, end, text) => {
    expect(pageRange(total, page, "people")).toEqual({ start, end, text });
  });

  it.each<[number, number, number[]]>([
    [1, 12, [1, 2, 3, 4, 5]],
    [4, 12, [2, 3, 4, 5, 6]],
    [12, 12, [8, 9, 10, 11, 12]],
    [2, 3, [1, 2, 3]],
  ])("page %i of %i shows the numbers %j", (current, pages, shown) => {
    expect(pageWindow(current, pages)).toEqual(shown);
  });
});

describe("the directory's stored display", () => {
  it("reads missing or malformed keys as their defaults and keeps fixed columns on", () => {
    expect([readView("people"), readWide("people"), readColumns("people", "columns")]).toEqual(["list", false, { persona: true, email: true, company: true, count: true }]);
    localStorage.setItem("qlw_people_cols", JSON.stringify({ persona: false, email: false, count: "no" }));
    localStorage.setItem("qlw_company_list_props", "[not json");
    localStorage.setItem("qlw_series_view", "table");
    expect(readColumns("people", "columns")).toEqual({ persona: false, email: true, company: true, count: true });
    expect(readColumns("companies", "listProps")).toEqual({ domain: true, people: true, count: true });
    expect([readView("series"), readView("companies")]).toEqual(["table", "list"]);
  });

  it("writes each section's wide-table flag in its own spelling", () => {
    writeWide("people", true);
    writeWide("companies", true);
    writeWide("series", false);
    expect(["qlw_people_table_wide", "qlw_company_table_wide", "qlw_series_table_wide"].map((k) => localStorage.getItem(k))).toEqual(["true", "1", "0"]);
    expect([readWide("people"), readWide("companies"), readWide("series")]).toEqual([true, true, false]);
    localStorage.setItem("qlw_company_table_wide", "true");
    expect(readWide("companies")).toBe(false);
  });

  it("stores a property map with the fixed columns on", () => {
    writeColumns("people", "columns", { persona: false, email: false });
    expect(JSON.parse(localStorage.getItem("qlw_people_cols")!)).toEqual({ persona: false, email: true });
  });
});

describe("directory rows", () => {
  it("gives a company its listed people by name and its newest recording, and a series its next meeting", () => {
    const now = Date.parse("2026-12-27T12:00:00Z");
    const recordings = asCloudRecordings([
      { id: "1", title: "old", displayTs: "2026-12-01T10:00:00Z", companies: [{ id: "61" }] },
      { id: "2", title: "new", displayTs: "2026-12-20T10:00:00Z", attendees: [{ person: { id: "9", company: { id: "61" } } }] },
    ]);
    const people = [item("Zed", { companyId: "61" }), item("Amy", { companyId: "61" }), item("Out", { companyId: "62" })];
    const [company] = directoryRows([item("61", { kind: "company", name: "Navy Labs" })], people, recordings, [], now);
    expect(company!.people.map((p) => p.name)).toEqual(["Amy", "Zed"]);
    expect(company!.lastRecording?.id).toBe("2");

    const upcoming = asUpcomingEvents([
      { id: "a", icalUid: "weekly", title: "w", startTime: "2026-12-27T11:00:00Z", endTime: "2026-12-27T11:30:00Z" },
      { id: "b", icalUid: "weekly", title: "w", startTime: "2027-01-03T11:00:00Z", endTime: "2027-01-03T11:30:00Z" },
      { id: "c", icalUid: "weekly", title: "w", startTime: "2026-12-28T11:00:00Z", endTime: "2026-12-28T11:30:00Z" },
      { id: "d", icalUid: "other", title: "o", startTime: "2026-12-27T13:00:00Z", endTime: "2026-12-27T13:30:00Z" },
    ]);
    const [series] = directoryRows([item("weekly", { kind: "series", latestAt: "2026-12-20T09:00:00Z" })], [], [], upcoming, now);
    expect([series!.nextAt, series!.lastAt]).toEqual([Date.parse("2026-12-28T11:00:00Z"), Date.parse("2026-12-20T09:00:00Z")]);
  });

  it("tones customers and teammates apart and spreads other personas over the rest of the palette", () => {
    expect([personaTone("Customer"), personaTone("team member"), personaTone("Teammate")]).toEqual([0, 1, 1]);
    for (const p of ["Investor", "Partner", "Candidate"]) {
      expect(personaTone(p)).toBeGreaterThanOrEqual(2);
      expect(personaTone(p)).toBe(personaTone(p.toUpperCase()));
    }
  });
});
