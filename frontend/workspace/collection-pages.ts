// One server page of an open Collection: its memberships (the first page
// merged with the memberships just added, which the service may not list
// yet), and the recordings they name, read in batches of 8 for those the
// browser does not know already (the page's own cards first).

import { workspaceContext } from "../shell/workspace-context";
import { RECORDINGS_PAGE_SIZE } from "./cloud-refresh";
import { asMembership, type CollectionMembership, type HostedCollection } from "./hosted-collections";
import { asCloudRecordings, UNREADABLE_ANSWER, type CloudRecording } from "./workspace-model";
import { readCloud } from "../shell/cloud-read";


export const DETAIL_BATCH = 8;

export interface CollectionPage {
  members: CollectionMembership[];
  recordings: CloudRecording[];
  /** The larger of the service's count and the members known. */
  total: number;
  hasMore: boolean;
}

export async function fetchCollectionPage(c: HostedCollection, page: number, known: readonly CloudRecording[], recent: readonly CollectionMembership[]): Promise<CollectionPage> {
  const context = workspaceContext();
  const reply = await readCloud("list_quillory_folder_recordings", { request: { context, folderId: c.id, page, pageSize: RECORDINGS_PAGE_SIZE } });
  if (reply?.authenticated !== true) throw new Error("Sign in to open this Collection");
  if (!Array.isArray(reply.recordings)) throw new Error(UNREADABLE_ANSWER);
  const listed = reply.recordings.map(asMembership).filter((m): m is CollectionMembership => m !== null);
  const members = page === 1 ? [...listed, ...recent.filter((m) => !listed.some((x) => x.recordingId === m.recordingId))] : listed;
  const byId = new Map([...known, ...asCloudRecordings(reply.recordingCards)].map((r) => [r.id, r]));
  const missing = members.map((m) => m.recordingId).filter((id) => !byId.has(id));
  for (let i = 0; i < missing.length; i += DETAIL_BATCH) {
    const batch = await Promise.all(
      missing.slice(i, i + DETAIL_BATCH).map(async (recordingId) => {
        const detail = await readCloud("get_quillory_recording_detail", { request: { context, recordingId } });
        if (detail?.authenticated !== true) throw new Error("Sign in to load this Collection");
        return asCloudRecordings([detail.recording])[0] ?? null;
      }),
    );
    for (const r of batch) if (r) byId.set(r.id, r);
  }
  const recordings = members.map((m) => byId.get(m.recordingId)).filter((r): r is CloudRecording => !!r);
  // Members none of whose recordings could be read would show as an empty Collection.
  if (members.length > 0 && recordings.length === 0) throw new Error(UNREADABLE_ANSWER);
  const total = Math.max(typeof reply.totalCount === "number" ? reply.totalCount : 0, members.length);
  return { members, recordings, total, hasMore: reply.hasMore === true };
}
