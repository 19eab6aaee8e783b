import { fireEvent, render, screen, within } from "@testing-library/react";
import { describe, expect, it, vi } from "vitest";
import { memoryHost } from "../test/host";
import { Markdown } from "./markdown";
import {
  applyToMany,
  citationTime,
  failureSummary,
  foldEvidence,
  groupByDay,
  idsOrFallback,
  mapRecordingIds,
  normaliseMeetingUrl,
  recordingIdMap,
  richSummaryNodes,
  signalCitationLabel,
  summaryImageAllowed,
  summaryLinkUrl,
} from "./rich-summary-display";
import { RichSummary } from "./rich-summary";

describe("what a summary may link to and show", () => {
  it.each([
    ["", ""],
    ["//evil.example/x", ""],
    ["#part", "#part"],
    ["/calls/4", "/calls/4"],
    ["ql-cite://signal/3", "ql-cite://signal/3"],
    ["https://example.com/a", "https://example.com/a"],
    ["mailto:a@b.c", "mailto:a@b.c"],
    ["javascript:alert(1)", ""],
    ["file:///etc/passwd", ""],
  ])("link %j keeps %j", (url, kept) => expect(summaryLinkUrl(url)).toBe(kept));

  it.each([
    ["/img/a.png", true],
    ["https://quillory.com/a.png", true],
    ["https://cdn.quillory-assets.com/a.png", true],
    ["http://quillory.com/a.png", false],
    ["https://evilquillory.com/a.png", false],
    ["https://tracker.example/pixel.gif", false],
    ["//quillory.com/a.png", false],
    ["data:image/png;base64,AAAA", false],
  ])("image %s allowed: %s", (url, allowed) => expect(summaryImageAllowed(url)).toBe(allowed));
});

describe("citations", () => {
  it.each([
    [0, "0:00"],
    [-4, "0:00"],
    [59.9, "0:59"],
    [62, "1:02"],
    [3723.7, "1:02:03"],
  ])("%s s is written %s", (s, text) => expect(citationTime(s)).toBe(text));

  it.each([
    [null, null, "Evidence"],
    ["  Budget   agreed ", "1:02", "Evidence: Budget agreed. Jump to 1:02"],
    ["Shipped!", "0:05", "Evidence: Shipped! Jump to 0:05"],
  ])("signal %j at %j is labelled %j", (summary, time, label) => expect(signalCitationLabel(summary, time)).toBe(label));
});

describe("evidence and participants", () => {
  it("moves evidence on its own lines to the end of the sentence before, but not after a heading", () => {
    const text = ["We ship on Friday.", '<signal-card extraction-id="4"/>', "[Evidence](ql-cite://signal/5)", "", "## Risks", "[Evidence](ql-cite://signal/6)", '<signal-card/>'].join("\n");
    expect(foldEvidence(text)).toBe(["We ship on Friday. [Evidence](ql-cite://signal/4) [Evidence](ql-cite://signal/5)", "", "## Risks", "[Evidence](ql-cite://signal/6)", ""].join("\n"));
  });

  it("puts the given participants into the first grid, drops the others, or inserts one before the first block", () => {
    const ann = { name: "Ann" };
    expect(richSummaryNodes("<profile-grid></profile-grid>x<profile-grid></profile-grid>", "qlcm", [ann, { name: " " }]).map((n) => n.type)).toEqual(["profile-grid", "markdown"]);
    expect(richSummaryNodes('a\n<quote-card at="1">q</quote-card>', "qlcm", [ann]).map((n) => n.type)).toEqual(["markdown", "profile-grid", "quote-card"]);
    expect(richSummaryNodes("only text", "qlcm", [ann]).map((n) => n.type)).toEqual(["profile-grid", "markdown"]);
    expect(richSummaryNodes("  <b>raw</b>  ", "markdown")).toEqual([{ type: "markdown", markdown: "<b>raw</b>" }]);
    expect(richSummaryNodes("   ", "markdown")).toEqual([]);
  });
});

describe("rendering", () => {
  it("shows no off-site image, folds evidence onto its sentence and seeks from citations", () => {
    memoryHost("dashboard");
    const seek = vi.fn();
    const markdown = [
      "We agreed the budget.",
      '<signal-card extraction-id="7"/>',
      "",
      "![pixel](https://tracker.example/p.gif) ![logo](/logo.png)",
      "",
      "At [the start](ql-cite://timestamp/3723) we met.",
      '<image-card src="https://tracker.example/a.png" alt="Off site"/>',
      '<quote-card at="62" speaker="Bo">We ship.</quote-card>',
    ].join("\n");
    render(<RichSummary markdown={markdown} signals={{ "7": { summary: "Budget of 400k", start_sec: 12 } }} onSeek={seek} />);
    const images = screen.queryAllByRole("img");
    expect(images.map((i) => i.getAttribute("src"))).toEqual(["/logo.png"]);
    expect(screen.queryByText("Off site")).toBeNull();
    const paragraph = screen.getByText(/We agreed the budget\./);
    expect(within(paragraph).getByRole("button", { name: "Evidence: Budget of 400k. Jump to 0:12" }).textContent).toBe("Evidence · 0:12");
    fireEvent.click(screen.getByRole("button", { name: "Jump to 1:02:03" }));
    expect(seek).toHaveBeenCalledWith(3723);
    fireEvent.click(screen.getByTestId("quote-card"));
    expect(seek).toHaveBeenLastCalledWith(62);
    expect(screen.getByTestId("quote-card").textContent).toBe("“We ship.”Bo · 1:02");
  });

  it("renders no raw HTML, round task markers and outside links that only open web addresses", () => {
    const host = memoryHost("dashboard");
    host.handle("open_url", () => null);
    render(<Markdown>{"<img src=x onerror=alert(1)> <b>bold</b>\n\n- [x] done\n- [ ] todo\n\n[site](https://example.com) [bad](javascript:alert(1)) [mail](mailto:a@b.c)"}</Markdown>);
    expect(document.querySelector("b")).toBeNull();
    expect(document.querySelector("img")).toBeNull();
    expect(screen.getAllByTestId("task-marker").map((m) => m.getAttribute("aria-checked"))).toEqual(["true", "false"]);
    fireEvent.click(screen.getByRole("button", { name: "site" }));
    expect(host.calls.filter((c) => c.cmd === "open_url").map((c) => c.args.url)).toEqual(["https://example.com"]);
    expect(screen.getByText("bad").closest("a")).toBeNull();
    expect(screen.getByText("mail").closest("a")?.getAttribute("rel")).toBe("noopener noreferrer");
  });

  it("a signal citation without a known time is plain text", () => {
    memoryHost("dashboard");
    render(<Markdown onSeek={() => {}}>{"Said [Evidence](ql-cite://signal/9) and [x](ql-cite://other)"}</Markdown>);
    expect(screen.queryByRole("button")).toBeNull();
    expect(screen.getAllByTestId("citation").map((c) => c.textContent)).toEqual(["Evidence", "Evidence"]);
  });
});

describe("list operations", () => {
  it("groups by local day, newest first, keeping input order for equal times and leaving out bad times", () => {
    const items = [
      { id: "a", t: "2026-03-02T10:00:00" },
      { id: "b", t: "2026-03-01T09:00:00" },
      { id: "c", t: "2026-03-02T12:00:00" },
      { id: "d", t: "never" },
      { id: "e", t: "2026-03-02T12:00:00" },
    ];
    expect(groupByDay(items, (i) => i.t).map((g) => [g.day, g.items.map((i) => i.id)])).toEqual([
      ["2026-03-02", ["c", "e", "a"]],
      ["2026-03-01", ["b"]],
    ]);
    expect(groupByDay(items, (i) => i.t, "asc").map((g) => g.items.map((i) => i.id))).toEqual([["b"], ["a", "c", "e"]]);
  });

  it("ids, maps and many-recording actions", async () => {
    expect(idsOrFallback([" a ", "a", "", null], "f")).toEqual(["a"]);
    expect(idsOrFallback([" "], "f")).toEqual(["f"]);
    const map = recordingIdMap([{ id: "1", publicId: " pub-1 " }, { id: "2", publicId: null }]);
    expect(mapRecordingIds(["pub-1", "1", "x"], map)).toEqual(["1", "x"]);
    const many = await applyToMany(["1", "2", "1"], (id) => (id === "2" ? Promise.reject(new Error("gone")) : Promise.resolve(id.length)));
    expect(many).toEqual({ recordingIds: ["1", "2"], successes: [{ recordingId: "1", result: 1 }], failures: [{ recordingId: "2", error: "gone" }] });
    expect(failureSummary([...many.failures, { recordingId: "3", error: "x" }])).toBe("2: gone; 3: x");
    expect(normaliseMeetingUrl(" https://Meet.Example.com/abc#frag ")).toBe("https://meet.example.com/abc");
    expect(normaliseMeetingUrl("not a url")).toBe("not a url");
  });
});
