import { describe, expect, it } from "vitest";
import { coerceQlcmRichSummaryContent, normalizeQlcmRichSummaryMarkdown, parseQlcmRichSummary, parseQlcmRichSummaryAttributes } from "./rich-summary-format";

const content = (extra: Record<string, unknown> = {}) => JSON.stringify({ version: 2, format: "qlcm", markdown: "# Hi", ...extra });

describe("rich summary content", () => {
  it.each([
    ["the minimal record", content(), { version: 2, format: "qlcm", markdown: "# Hi", signals: {} }],
    ["with white space around the text", `  ${content()}\n`, { version: 2, format: "qlcm", markdown: "# Hi", signals: {} }],
    ["version 3", content({ version: 3 }), null],
    ["format markdown", content({ format: "markdown" }), null],
    ["markdown not a text", content({ markdown: 5 }), null],
    ["text not an object", "# Hi", null],
    ["invalid JSON", "{ version: 2", null],
    ["a JSON array", "[1]", null],
  ])("%s", (_, input, expected) => {
    expect(coerceQlcmRichSummaryContent(input)).toEqual(expected);
  });

  it("keeps a valid template and drops one whose mode is manual, leaving the rest valid", () => {
    expect(coerceQlcmRichSummaryContent(content({ template: { id: null, name: "Sales", mode: "fixed", extra: 1 } }))?.template).toEqual({ id: null, name: "Sales", mode: "fixed" });
    const manual = coerceQlcmRichSummaryContent(content({ template: { id: "t1", name: "Sales", mode: "manual" } }));
    expect(manual).not.toBeNull();
    expect(manual).not.toHaveProperty("template");
    expect(coerceQlcmRichSummaryContent(content({ template: { id: 7, name: "Sales", mode: "auto" } }))).not.toHaveProperty("template");
  });

  it("keeps each signal field only with its type", () => {
    const c = coerceQlcmRichSummaryContent({
      version: 2,
      format: "qlcm",
      markdown: "",
      signals: {
        "1": { id: 1, summary: "Budget agreed", start_sec: "12", end_sec: 14.5, startSeconds: 3, exactQuote: null, types: ["decision", 4, "risk"], other: true },
        "2": "not an object",
        "3": { start_sec: Number.NaN, summary: 7 },
      },
    });
    expect(c?.signals).toEqual({ "1": { id: 1, summary: "Budget agreed", end_sec: 14.5, startSeconds: 3, exactQuote: null, types: ["decision", "risk"] }, "3": {} });
    expect(coerceQlcmRichSummaryContent(content({ signals: [1, 2] }))?.signals).toEqual({});
  });
});

describe("normalising a model's Markdown", () => {
  it.each([
    ["a qlcm fence around the text", "```qlcm\n# Title\nBody\n```", "# Title\nBody"],
    ["a bare fence", "```\nBody\n```", "Body"],
    ["line-break tags", "one<br>two<BR/>three<br />four", "one\ntwo\nthree\nfour"],
    ["a code element with a backtick inside", "see <code>a`b</code>", "see ``a`b``"],
    ["a code element starting with a backtick", "<code>`x</code>", "`` `x ``"],
    ["a code element over lines", "<CODE>x\ny</CODE>", "`x\ny`"],
    ["a citation list closed by a bracket and followed by a full stop", "We agreed [see](ql-cite://signal/1, ql-cite://signal/2).", "We agreed [see](ql-cite://signal/1)[](ql-cite://signal/2)."],
    ["a citation list ending in a full stop before its bracket", "Done [see](ql-cite://signal/1,ql-cite://signal/2.) Next", "Done [see](ql-cite://signal/1)[](ql-cite://signal/2). Next"],
    ["a citation list ending in a full stop at the end", "Done [see](ql-cite://signal/3 , ql-cite://signal/4.", "Done [see](ql-cite://signal/3)[](ql-cite://signal/4)."],
    ["a citation list cut by a line break", "A [x](ql-cite://signal/1, ql-cite://signal/2\nmore", "A [x](ql-cite://signal/1)[](ql-cite://signal/2)more"],
    ["a citation list before a closing tag", "A [x](ql-cite://signal/1, ql-cite://signal/2</summary-section>", "A [x](ql-cite://signal/1)[](ql-cite://signal/2)</summary-section>"],
    ["a citation list before bold markers", "**A [x](ql-cite://signal/1, ql-cite://signal/2** next", "**A [x](ql-cite://signal/1)[](ql-cite://signal/2)** next"],
    ["a citation list followed by a word is left", "A [x](ql-cite://signal/1, ql-cite://signal/2word", "A [x](ql-cite://signal/1, ql-cite://signal/2word"],
    ["a single citation closed with a bracket", "A [x](ql-cite://signal/12] b", "A [x](ql-cite://signal/12) b"],
  ])("%s", (_, input, expected) => {
    expect(normalizeQlcmRichSummaryMarkdown(input)).toBe(expected);
  });
});

describe("parsing", () => {
  it("decodes each entity once and keeps a repeated name's last value", () => {
    expect(parseQlcmRichSummaryAttributes('title="A &amp;amp; B &quot;x&quot;" icon="flag" icon="chart" bad=x')).toEqual({ title: 'A &amp; B "x"', icon: "chart" });
  });

  it("cuts the text into nodes in order, front matter removed", () => {
    const text = [
      "---",
      "generated: yes",
      "---",
      "Intro",
      '<profile-grid><profile-card name="Ann Lee" role="PM" audience="internal" image-url="/a.png"/>junk</profile-grid>',
      '<summary-section icon="flag" title="Risks">Late <signal-card extraction-id="3"/></summary-section>',
      '<quote-card at="62" speaker="Bo">  We ship.  </quote-card>',
      '<image-card src="/x.png" alt="Chart"/>',
      "Outro <unknown-tag/>",
    ].join("\n");
    expect(parseQlcmRichSummary(text)).toEqual([
      { type: "markdown", markdown: "Intro" },
      { type: "profile-grid", profiles: [{ name: "Ann Lee", role: "PM", audience: "internal", "image-url": "/a.png" }] },
      { type: "summary-section", attrs: { icon: "flag", title: "Risks" }, markdown: 'Late <signal-card extraction-id="3"/>' },
      { type: "quote-card", attrs: { at: "62", speaker: "Bo" }, quote: "We ship." },
      { type: "image-card", attrs: { src: "/x.png", alt: "Chart" } },
      { type: "markdown", markdown: "Outro <unknown-tag/>" },
    ]);
  });

  it("ends a section inside a section at the first closing tag", () => {
    const nodes = parseQlcmRichSummary('<summary-section title="A">one <summary-section title="B">two</summary-section> three</summary-section>');
    expect(nodes).toEqual([
      { type: "summary-section", attrs: { title: "A" }, markdown: 'one <summary-section title="B">two' },
      { type: "markdown", markdown: "three</summary-section>" },
    ]);
  });

  it("keeps front matter when asked to", () => {
    expect(parseQlcmRichSummary("---\nx: 1\n---\nBody", { stripFrontmatter: false })).toEqual([{ type: "markdown", markdown: "---\nx: 1\n---\nBody" }]);
  });
});
