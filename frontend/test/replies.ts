// Whole replies that many tests answer, as the core writes them: each
// builder fills every member with an empty value and takes the members a
// test is about.

import type { AuthStatus } from "../shell/hand-built-replies";
import type { CalendarEvent, CloudFolder, ListCloudFoldersResponse, ListCloudRecordingsResponse, UserInfo } from "../shell/generated/commands";

/** A signed-in status on production. */
export const SIGNED_IN: AuthStatus = { authenticated: true, environment: "production" };

export function userInfo(members: Partial<UserInfo> = {}): UserInfo {
  return { email: null, name: null, preferred_username: null, given_name: null, family_name: null, sub: null, ...members };
}

/** A page of the workspace's Collections: the only page unless `hasMore` says otherwise. */
export function cloudFoldersPage(members: Partial<ListCloudFoldersResponse> = {}): ListCloudFoldersResponse {
  const folders = members.folders ?? [];
  return { authenticated: true, workspaceId: "1", environment: "production", folders, page: 1, pageSize: 100, hasMore: false, totalCount: folders.length, ...members };
}

/** A page of the workspace's recordings: the only page unless `hasMore` says otherwise. */
export function cloudRecordingsPage(members: Partial<ListCloudRecordingsResponse> = {}): ListCloudRecordingsResponse {
  const recordings = members.recordings ?? [];
  return { authenticated: true, workspaceId: "1", environment: "production", recordings, page: 1, pageSize: 100, hasMore: false, totalCount: recordings.length, ...members };
}

/** A workspace Collection of "user-1" at the top level, with nothing in it. */
export function cloudFolder(members: Partial<CloudFolder> & { id: string }): CloudFolder {
  return {
    publicId: null,
    name: "",
    permission: "private",
    creatorId: "user-1",
    createdAt: "2026-01-01T00:00:00Z",
    updatedAt: "2026-01-01T00:00:00Z",
    isSubfolder: false,
    itemCount: null,
    recordingCount: null,
    recordingMembershipsComplete: false,
    parent: null,
    recordings: [],
    ...members,
  };
}

/** A calendar event of an hour from `startTime` (epoch milliseconds), without attendees or a meeting link. */
export function calendarEvent(members: Partial<CalendarEvent> & { id: string }): CalendarEvent {
  const startTime = members.startTime ?? Date.UTC(2026, 2, 4, 10);
  return {
    title: "",
    startTime,
    endTime: startTime + 3_600_000,
    location: null,
    notes: null,
    isAllDay: false,
    calendarName: null,
    calendarColor: null,
    attendees: [],
    meetingUrl: null,
    ...members,
  };
}
