// The workspaces the cloud lists, as the pages that offer a choice of them
// (the account settings, the first-run setup) show them.

import type { CommandReplies } from "./bridge";

export interface Workspace {
  id: string;
  name: string;
}

/** The workspaces the cloud lists, by the identifier uploads name; one without an identifier cannot be chosen. */
export function asWorkspaces(list: CommandReplies["get_workspaces"]): Workspace[] {
  const out: Workspace[] = [];
  for (const item of list) {
    if (!item.segment_identifier) continue;
    out.push({ id: item.segment_identifier, name: item.name || item.segment_identifier });
  }
  return out;
}
