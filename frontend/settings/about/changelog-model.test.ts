import { describe, expect, it } from "vitest";
import { cleanPreamble, findLegend, formatChangelogDate, parseChangelog, sectionBlocks, versionPill } from "./changelog-model";

const TEXT = `# Changelog

All notable changes are written here.
Newest first.

- \`windows\` Desktop for Windows
- \`[web]\` The web app

## [1.4.0] - 2025-03-07
A lead line.

### Windows

### Fixes
- Crash on start

### macOS — Calendar
Calendar sync.

## Unreleased
### Added
New things.
`;

describe("changelog", () => {
  it("turns a dated bracketed heading into pill v1.4.0 and 7 Mar 2025, a plain one into neither", () => {
    const log = parseChangelog(TEXT);
    expect(log.entries.map((e) => [e.version, e.date])).toEqual([
      ["1.4.0", "2025-03-07"],
      ["Unreleased", ""],
    ]);
    const [first, second] = log.entries;
    expect(versionPill(first!.version)).toBe("v1.4.0");
    expect(formatChangelogDate(first!.date)).toBe("7 Mar 2025");
    expect(versionPill(second!.version)).toBeNull();
    expect(first!.lead).toBe("A lead line.");
    expect(first!.sections.map((s) => [s.level, s.title])).toEqual([
      [3, "Windows"],
      [3, "Fixes"],
      [3, "macOS — Calendar"],
    ]);
  });

  it("hands a bare platform section's tag to the next, and splits a tagged title at the em dash", () => {
    const blocks = sectionBlocks(parseChangelog(TEXT).entries[0]!.sections);
    expect(blocks).toEqual([
      { tag: "Windows", title: null, level: 3, markdown: "### Fixes\n\n- Crash on start" },
      { tag: "macOS", title: "Calendar", level: 3, markdown: "Calendar sync." },
    ]);
    expect(sectionBlocks([{ level: 4, title: "Linux", body: "" }])).toEqual([{ tag: "Linux", title: null, level: 3, markdown: "" }]);
  });

  it("drops the title and its plain paragraph from the preamble and finds the legend", () => {
    const clean = cleanPreamble(parseChangelog(TEXT).preamble);
    expect(clean.startsWith("- `windows`")).toBe(true);
    expect(findLegend(clean)).toEqual({
      before: "",
      rows: [
        { tag: "windows", text: "Desktop for Windows" },
        { tag: "[web]", text: "The web app" },
      ],
      after: "",
    });
    expect(findLegend("- `a` one\nplain line\n- `b` two")).toBeNull();
    expect(cleanPreamble("# Title\n\n- a list stays")).toBe("- a list stays");
  });

  it.each([
    ["2025-12-01", "1 Dec 2025"],
    ["2025-13-01", "2025-13-01"],
    ["March 2025", "March 2025"],
  ])("date %s reads %s", (date, shown) => expect(formatChangelogDate(date)).toBe(shown));
});
