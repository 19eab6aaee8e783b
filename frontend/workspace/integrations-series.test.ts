import { describe, expect, it } from "vitest";
import { belongsToSeries, seriesWorkflow, workflowEditorPath, workflowKind, type SeriesDestination } from "./integrations-series";

const series = { id: "weekly-sync@analytical-engines", name: "Weekly sync" };
const created = new Date("2026-12-27T12:00:00.000Z");
const trigger = { kind: "ref", nodeId: "trigger", path: "callId" };
const head = [
  { id: "trigger", type: "trigger_call_completed", name: "Recording completed", position: { x: 0, y: 0 }, config: {} },
  {
    id: "series",
    type: "condition_recording_in_series",
    name: "Weekly sync",
    position: { x: 0, y: 180 },
    config: { recordingId: trigger, seriesId: { kind: "literal", value: series.id }, completedAfter: { kind: "literal", value: "2026-12-27T12:00:00.000Z" } },
  },
];
const edge = (from: string, to: string) => ({ id: `${from}-${to}`, source: from, target: to, ...(from === "series" ? { sourceHandle: "true" } : {}) });

describe("a series workflow's definition", () => {
  it.each<[string, SeriesDestination, unknown[], unknown[], unknown[]]>([
    [
      "collection",
      { kind: "collection", id: "f-11", label: "Product" },
      [{ id: "destination", type: "action_add_to_folder", name: "Add to Product", position: { x: 0, y: 360 }, config: { callId: trigger, folderId: { kind: "literal", value: "f-11" } } }],
      [edge("trigger", "series"), edge("series", "destination")],
      ["recorder-series-v1", series.id, "collection", "", "f-11"],
    ],
    [
      "slack",
      { kind: "slack", id: "C1", label: "#general", teamId: "T1" },
      [{ id: "destination", type: "action_send_to_slack", name: "Send to #general", position: { x: 0, y: 360 }, config: { callId: trigger, channel: { kind: "literal", value: { id: "C1", teamId: "T1", label: "#general" } } } }],
      [edge("trigger", "series"), edge("series", "destination")],
      ["recorder-series-v1", series.id, "slack", "T1", "C1"],
    ],
    [
      "notion",
      { kind: "notion", id: "page-9", label: "Meeting notes", teamId: "ignored" },
      [
        { id: "recording", type: "data_get_call", name: "Get recording", position: { x: 0, y: 360 }, config: { callId: trigger } },
        { id: "transcript", type: "data_get_transcript", name: "Get transcript", position: { x: 0, y: 540 }, config: { callId: trigger } },
        {
          id: "destination",
          type: "action_create_notion_page",
          name: "Send to Meeting notes",
          position: { x: 0, y: 720 },
          config: { parentPageId: { kind: "literal", value: "page-9" }, title: { kind: "ref", nodeId: "recording", path: "title" }, content: { kind: "ref", nodeId: "transcript", path: "transcript" } },
        },
      ],
      [edge("trigger", "series"), edge("series", "recording"), edge("recording", "transcript"), edge("transcript", "destination")],
      ["recorder-series-v1", series.id, "notion", "", "page-9"],
    ],
  ])("for a %s destination", (kind, destination, tail, edges, key) => {
    const w = seriesWorkflow(series, destination, created);
    expect(JSON.parse(JSON.stringify(w.definition))).toEqual({ nodes: [...head, ...tail], edges, creationKey: JSON.stringify(key) });
    expect(w).toMatchObject({ name: `Weekly sync → ${destination.label}`, isEnabled: true, description: "Route future completed recordings from this Series. Edit this workflow to change filters or actions." });
    expect(workflowKind(w)).toBe(kind);
    expect(belongsToSeries(w, series.id)).toBe(true);
  });

  it("cuts the name to 200 characters, arrow and destination label included", () => {
    const w = seriesWorkflow({ id: "s", name: "x".repeat(195) }, { kind: "collection", id: "f", label: "Product" }, created);
    expect(w.name).toBe(`${"x".repeat(195)} → Pr`);
    expect(Array.from(w.name)).toHaveLength(200);
  });

  it("refuses a series without its calendar id", () => {
    expect(() => seriesWorkflow({ id: " ", name: "n" }, { kind: "collection", id: "f", label: "l" }, created)).toThrow("This Series is missing its calendar ID.");
  });
});

describe("saved workflows", () => {
  it("belong to a series by their creation key or a literal series condition, not by another series' key", () => {
    const other = { definition: { creationKey: JSON.stringify(["recorder-series-v1", "other", "slack", "T", "C"]), nodes: [] } };
    const byHand = { definition: { creationKey: "hand-made", nodes: [{ type: "condition_recording_in_series", config: { seriesId: { kind: "literal", value: series.id } } }] } };
    expect([belongsToSeries(other, series.id), belongsToSeries(byHand, series.id), workflowKind(byHand)]).toEqual([false, true, "unknown"]);
  });

  it("open in the editor only by an all-digit id", () => {
    expect(workflowEditorPath("42")).toBe("/workflows/v2/42");
    expect(() => workflowEditorPath("../42")).toThrow("Invalid workflow editor ID.");
  });
});
