import { describe, expect, it } from "vitest";
import { asLocalRecording, type LocalRecording } from "../recordings/recording-model";
import { dateField, dateTokens, groupResults, isContentField, localResult, normalizeSearchText, orderResults, rankLocal, recencyBonus, searchTextOf, type SearchResult } from "./search-model";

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
