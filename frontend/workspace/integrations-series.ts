// The workflows that route a calendar series' future recordings: the
// definition built for one destination (a Collection, a Slack channel or a
// Notion page), which saved workflows belong to a series, and what kind of
// destination a saved workflow has. The creation key lets the service
// recognise a second request for the same route instead of making a copy.

export type DestinationKind = "collection" | "slack" | "notion";

export const KIND_LABELS: Record<DestinationKind, string> = { collection: "Collection", slack: "Slack", notion: "Notion" };
export const KIND_BLOCKS: Record<DestinationKind, readonly string[]> = {
  collection: ["action_add_to_folder"],
  slack: ["action_send_to_slack"],
  notion: ["data_get_call", "data_get_transcript", "action_create_notion_page"],
};
export const CREATION_KEY_TAG = "recorder-series-v1";
export const WORKFLOW_NAME_MAX = 200;

export interface SeriesDestination {
  kind: DestinationKind;
  id: string;
  label: string;
  teamId?: string | null;
}

export interface WorkflowNode {
  id: string;
  type: string;
  name: string;
  position: { x: number; y: number };
  config: Record<string, unknown>;
}

export interface WorkflowEdge {
  id: string;
  source: string;
  target: string;
  sourceHandle?: string;
}

export interface SeriesWorkflow {
  name: string;
  description: string;
  isEnabled: boolean;
  definition: { nodes: WorkflowNode[]; edges: WorkflowEdge[]; creationKey: string };
}

const literal = (value: unknown) => ({ kind: "literal", value });
const ref = (nodeId: string, path: string) => ({ kind: "ref", nodeId, path });
const callId = () => ref("trigger", "callId");

function destinationNodes(d: SeriesDestination): Omit<WorkflowNode, "position">[] {
  if (d.kind === "collection") return [{ id: "destination", type: "action_add_to_folder", name: `Add to ${d.label}`, config: { callId: callId(), folderId: literal(d.id) } }];
  if (d.kind === "slack") return [{ id: "destination", type: "action_send_to_slack", name: `Send to ${d.label}`, config: { callId: callId(), channel: literal({ id: d.id, teamId: d.teamId ?? "", label: d.label }) } }];
  return [
    { id: "recording", type: "data_get_call", name: "Get recording", config: { callId: callId() } },
    { id: "transcript", type: "data_get_transcript", name: "Get transcript", config: { callId: callId() } },
    { id: "destination", type: "action_create_notion_page", name: `Send to ${d.label}`, config: { parentPageId: literal(d.id), title: ref("recording", "title"), content: ref("transcript", "transcript") } },
  ];
}

/** The workflow that sends each future completed recording of `series` to `destination`. */
export function seriesWorkflow(series: { id: string; name: string }, destination: SeriesDestination, createdAt: Date): SeriesWorkflow {
  if (!series.id.trim()) throw new Error("This Series is missing its calendar ID.");
  const head: Omit<WorkflowNode, "position">[] = [
    { id: "trigger", type: "trigger_call_completed", name: "Recording completed", config: {} },
    { id: "series", type: "condition_recording_in_series", name: series.name, config: { recordingId: callId(), seriesId: literal(series.id), completedAfter: literal(createdAt.toISOString()) } },
  ];
  const nodes = [...head, ...destinationNodes(destination)].map((n, i) => ({ ...n, position: { x: 0, y: 180 * i } }));
  const edges: WorkflowEdge[] = [];
  for (let i = 1; i < nodes.length; i += 1) {
    const from = nodes[i - 1]!.id;
    const to = nodes[i]!.id;
    edges.push({ id: `${from}-${to}`, source: from, target: to, ...(from === "series" ? { sourceHandle: "true" } : {}) });
  }
  const creationKey = JSON.stringify([CREATION_KEY_TAG, series.id, destination.kind, destination.kind === "slack" ? destination.teamId ?? "" : "", destination.id]);
  return {
    name: Array.from(`${series.name} → ${destination.label}`).slice(0, WORKFLOW_NAME_MAX).join(""),
    description: "Route future completed recordings from this Series. Edit this workflow to change filters or actions.",
    isEnabled: true,
    definition: { nodes, edges, creationKey },
  };
}

interface SavedWorkflow {
  definition?: { nodes?: unknown; creationKey?: unknown } | null;
}

const nodesOf = (w: SavedWorkflow): Record<string, unknown>[] => (Array.isArray(w.definition?.nodes) ? (w.definition.nodes as Record<string, unknown>[]) : []);

/** A workflow is the series' when its creation key names the series, or a series condition names it literally. */
export function belongsToSeries(w: SavedWorkflow, seriesId: string): boolean {
  const key = w.definition?.creationKey;
  if (typeof key === "string") {
    try {
      const parsed = JSON.parse(key) as unknown;
      if (Array.isArray(parsed) && parsed[0] === CREATION_KEY_TAG && parsed[1] === seriesId) return true;
    } catch {
      // A key of another form says nothing; the nodes still may.
    }
  }
  return nodesOf(w).some((n) => {
    if (n?.type !== "condition_recording_in_series") return false;
    const value = (n.config as Record<string, unknown> | undefined)?.seriesId as Record<string, unknown> | undefined;
    return value?.kind === "literal" && value.value === seriesId;
  });
}

export function workflowKind(w: SavedWorkflow): DestinationKind | "unknown" {
  const types = new Set(nodesOf(w).map((n) => n?.type));
  if (types.has("action_send_to_slack")) return "slack";
  if (types.has("action_create_notion_page")) return "notion";
  if (types.has("action_add_to_folder")) return "collection";
  return "unknown";
}

/** The editor page of a saved workflow; only an all-digit id names one. */
export function workflowEditorPath(id: string): string {
  if (!/^\d+$/.test(id)) throw new Error("Invalid workflow editor ID.");
  return `/workflows/v2/${id}`;
}
