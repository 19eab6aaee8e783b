import { describe, expect, it } from "vitest";
import { asLocalRecording, type LocalRecording } from "../recordings/recording-model";
import {
  catalogResult,
  dateField,
  dateTokens,
  groupResults,
  isContentField,
  liveResult,
  localResult,
  matchResult,
  mergeResults,
  normalizeSearchText,
  orderResults,
  passesCloudFilters,
  rankLocal,
  rankResults,
  recencyBonus,
  searchTextOf,
  withPeople,
  type CloudFilters,
  type SearchResult,
} from "./search-model";

const NOW = new Date(2026, 2, 4, 15); // Wednesday 4 March 2026
const rec = (fields: Record<string, unknown>): LocalRecording => asLocalRecording({ created_at: NOW.toISOString(), ...fields })!;

describe("search text and date words", () => {
  it("normalises accents, case and punctuation", () => {
    expect(normalizeSearchText("  Café—Réunion: Q3/plan!  ")).toBe("cafe reunion q3 plan");
  });

  it.each([
    ["standup monday", ["monday"], "standup"],
    ["march 3", ["march", "3"], ""],
    ["meeting 12/3", ["12", "3"], "meeting"],
    ["budget 2026", [], "budget 2026"],
    ["last tuesday sync", ["tuesday"], "sync"],
    ["  plain text  ", [], "plain text"],
  ])("%j has date words %j and sends %j", (query, dates, sent) => {
    expect(dateTokens(query)).toEqual(dates);
    expect(searchTextOf(query)).toBe(sent);
  });

  it("gives a time its day words", () => {
    const yesterday = new Date(2026, 2, 3, 9).toISOString();
    expect(dateField(yesterday, NOW).split(" ")).toEqual(expect.arrayContaining(["yesterday", "tuesday", "tue", "march", "mar", "3", "2026"]));
    expect(dateField(yesterday, NOW)).toContain("march 3");
    expect(dateField("", NOW)).toBe("");
  });

  it.each([
    ["transcript", true],
    ["notes", true],
    ["meeting_summary", true],
    ["Body Text", true],
    ["textual", false],
    ["title", false],
  ])("field %s is content-like: %s", (name, content) => expect(isContentField(name)).toBe(content));
});

describe("ranking", () => {
  it("puts yesterday's exact title at 500 + tokens + 320, above an older exact match", () => {
    const older = localResult(rec({ id: "old", title: "Team sync", created_at: new Date(2025, 0, 1).toISOString() }), "team sync");
    const fresh = localResult(rec({ id: "new", title: "Team sync", created_at: new Date(2026, 2, 3).toISOString() }), "team sync");
    const ranked = rankLocal([older, fresh], "team sync", NOW);
    expect(ranked.map((r) => r.id)).toEqual(["new", "old"]);
    expect(ranked[0].score + recencyBonus(ranked[0].displayTs, NOW)).toBe(500 + 2 + 320);
    expect(ranked[0].matchKind).toBe("title-exact");
  });

  it("keeps only the results whose day matches a date word", () => {
    const monday = localResult(rec({ id: "mon", title: "Standup", created_at: new Date(2026, 2, 2, 9).toISOString() }), "standup monday");
    const tuesday = localResult(rec({ id: "tue", title: "Standup", created_at: new Date(2026, 2, 3, 9).toISOString() }), "standup monday");
    expect(rankLocal([monday, tuesday], "standup monday", NOW).map((r) => r.id)).toEqual(["mon"]);
  });

  it("ranks title prefix over metadata over transcript-only hits and files content hits under More results", () => {
    const rows = [
      rec({ id: "content", title: "Weekly", transcript: "[mic] the harbour plan" }),
      rec({ id: "meta", title: "Weekly", event_title: "Harbour review" }),
      rec({ id: "prefix", title: "Harbour plan for Q3" }),
    ];
    const ranked = rankLocal(rows.map((r) => localResult(r, "harbour")), "harbour", NOW);
    expect(ranked.map((r) => [r.id, r.matchKind])).toEqual([
      ["prefix", "title-prefix"],
      ["meta", "metadata"],
      ["content", "content"],
    ]);
    expect(groupResults(ranked, false).groups.map((g) => [g.name, g.rows.map((r) => r.id)])).toEqual([
      ["Meetings", ["prefix", "meta"]],
      ["More results", ["content"]],
    ]);
    expect(ranked[2].preview).toContain("the harbour plan");
  });

  it("caps each group until show-all and counts what was cut", () => {
    const people: SearchResult[] = Array.from({ length: 12 }, (_, i) => ({ ...localResult(rec({ id: `p${i}`, title: `P${i}` }), ""), type: "person", matchKind: "title" }));
    const cut = groupResults(people, false);
    expect(cut.groups[0].rows).toHaveLength(5);
    expect(cut.hidden).toBe(7);
    expect(groupResults(people, true).groups[0].rows).toHaveLength(12);
  });

  it("orders equal ranks newest first, then by input order", () => {
    const a = { ...localResult(rec({ id: "a", created_at: "" }), ""), score: 0 };
    const b = { ...localResult(rec({ id: "b", created_at: new Date(2020, 0, 2).toISOString() }), ""), score: 0 };
    const c = { ...localResult(rec({ id: "c", created_at: new Date(2020, 0, 1).toISOString() }), ""), score: 0 };
    const d = { ...localResult(rec({ id: "d", created_at: "" }), ""), score: 0 };
    expect(orderResults([a, c, b, d], NOW).map((r) => r.id)).toEqual(["b", "c", "a", "d"]);
  });
});

describe("merging the sources", () => {
  const local = localResult(rec({ id: "loc-1", title: "Budget review", created_at: new Date(2026, 2, 2).toISOString() }), "budget");
  const catalog = catalogResult({ entityType: "recording", entityId: "cloud-1", publicId: "pub-1", title: "Budget review (cloud)", subtitle: "Ann", keywords: ["Sales"], displayTs: new Date(2026, 2, 3).toISOString() })!;

  it("shows a local recording that is also in the catalogue once, opening the local copy", () => {
    const links = new Map([["loc-1", ["cloud-1"]]]);
    const merged = mergeResults([...rankResults([catalog], "budget", NOW), ...rankLocal([local], "budget", NOW)], links, NOW);
    expect(merged).toHaveLength(1);
    expect(merged[0]).toMatchObject({ navigationId: "loc-1", cloudId: "cloud-1", title: "Budget review", source: "local", displayTs: catalog.displayTs });
    expect(merged[0].sources.sort()).toEqual(["catalog", "local"]);
    expect(merged[0].local?.id).toBe("loc-1");
  });

  it("maps a catalogue recording through its public id, and opens the local copy even alone", () => {
    const merged = mergeResults([catalog], new Map([["loc-1", ["pub-1"]]]), NOW);
    expect(merged[0]).toMatchObject({ navigationId: "loc-1", cloudId: "cloud-1" });
  });

  it("keeps results of different kinds and unknown recordings apart", () => {
    const folder = catalogResult({ entityType: "folder", entityId: "cloud-1", title: "Budget" })!;
    expect(mergeResults([catalog, folder], new Map(), NOW).map((r) => `${r.type}:${r.navigationId}`).sort()).toEqual(["folder:cloud-1", "recording:cloud-1"]);
    expect(catalogResult({ entityType: "team", entityId: "x", title: "y" })).toBeNull();
  });

  it("lets a live result match partly, with the kind its reported fields give", () => {
    const live = liveResult({ type: "recording", id: "r9", title: "Quarterly numbers", subtitle: "", matchedFields: ["transcript"], highlights: [{ field: "transcript", text: "the budget is final" }] })!;
    expect(matchResult(live, "budget harbour", NOW)).toMatchObject({ kind: "content", score: 100 });
    expect(matchResult({ ...live, matchedFields: ["title"] }, "quarterly harbour", NOW)).toMatchObject({ kind: "title", score: 301 });
    // A live result no token reaches still stays, as content.
    expect(matchResult(live, "zebra", NOW)).toMatchObject({ kind: "content", score: 100 });
    expect(matchResult(catalog, "zebra", NOW)).toBeNull();
  });

  it("makes or enriches person results from the directory", () => {
    const existing = liveResult({ type: "person", id: "p1", title: "", subtitle: "Acme", displayTs: "2026-01-01" })!;
    const people = [
      { id: "p1", name: "Ann Lee", email: "ann@acme.test", company: { name: "Acme" } },
      { id: "p2", name: "", email: "bo@acme.test" },
      { id: "p3", name: "", email: "", company: { name: "Initech" } },
    ];
    const out = withPeople([existing], people, "ann");
    expect(out.map((p) => [p.id, p.title, p.subtitle, p.displayTs])).toEqual([
      ["p1", "Ann Lee", "ann@acme.test", ""],
      ["p2", "bo@acme.test", "bo@acme.test", ""],
      ["p3", "Unnamed Person", "Initech", ""],
    ]);
    expect(out[0].matchedFields).toContain("title");
  });
});

describe("the palette's filters on cloud results", () => {
  const base: CloudFilters = { types: new Set(["meeting", "screen", "snippet", "folder", "company", "person"]), collectionName: null, meetings: new Set(), speakers: new Set(), tags: new Set(), date: null };
  const catalogRec = catalogResult({ entityType: "recording", entityId: "c", title: "T", keywords: ["Sales", "Ann Lee", "follow-up"], displayTs: new Date(2026, 2, 2).toISOString() })!;
  const liveRec = liveResult({ type: "recording", id: "l", title: "T", subtitle: "With Ann Lee", highlights: [{ field: "summary", text: "Weekly sync notes" }] })!;
  it.each([
    ["no filter", base, true, true],
    ["no meeting type", { ...base, types: new Set(["folder"]) }, false, false],
    ["Collection by keyword", { ...base, collectionName: "sales" }, true, false],
    ["speaker", { ...base, speakers: new Set(["Ann Lee"]) }, true, true],
    ["meeting words in a highlight", { ...base, meetings: new Set(["weekly sync"]) }, false, true],
    ["date outside", { ...base, date: { start: new Date(2026, 2, 3), end: new Date(2026, 2, 4) } }, false, true],
  ])("%s", (_, f, catalogPasses, livePasses) => {
    expect(passesCloudFilters(catalogRec, f as CloudFilters)).toBe(catalogPasses);
    expect(passesCloudFilters(liveRec, f as CloudFilters)).toBe(livePasses);
  });
});
