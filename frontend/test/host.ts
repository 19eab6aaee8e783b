import { createMemoryTransport, installTransport, type CommandName, type CommandReplies, type MemoryTransport, type PartialAnswers, type PartialReply } from "../shell/bridge";
import { resetWindowLabelForTests } from "../shell/window-label";
import { cloudFoldersPage, cloudRecordingsPage, SIGNED_IN, userInfo } from "./replies";

/** A fresh in-memory host for one test: its label, empty storage, a clean root element. */
export function memoryHost(label: string | null = null): MemoryTransport {
  const host = createMemoryTransport({ label, version: "1.2.3" });
  installTransport(host);
  resetWindowLabelForTests();
  localStorage.clear();
  document.documentElement.className = "dark";
  document.documentElement.removeAttribute("data-theme");
  return host;
}

/** Replies of several commands, each in part. */
export type PartialValues = { [C in CommandName]?: PartialReply<CommandReplies[C]> };

/** Has `host` answer each command of `values` with that (part of its) reply. */
export function handlePartialValues(host: MemoryTransport, values: PartialValues): void {
  for (const cmd of Object.keys(values) as CommandName[]) {
    const value = values[cmd];
    host.handlePartial(cmd, () => value as never);
  }
}

/** Has `host` answer each command of `answers` with part of its reply. */
export function handlePartials(host: MemoryTransport, answers: PartialAnswers): void {
  for (const cmd of Object.keys(answers) as CommandName[]) {
    // Each entry answers its own command, which the table's type checks.
    host.handlePartial(cmd, answers[cmd] as never);
  }
}

export function flush(): Promise<void> {
  return new Promise((resolve) => setTimeout(resolve, 0));
}

/**
 * A dashboard's host signed in to workspace "1" as "user-1", with nothing on
 * this device and an empty workspace: no recordings, Collections or
 * upcoming meetings. A test answers what it is about on top of it (a later
 * handle() of the same command replaces the answer).
 */
export function signedInWorkspaceHost(): MemoryTransport {
  const host = memoryHost("dashboard");
  localStorage.setItem("selected_workspace", "1");
  host.handle("get_auth_status", () => SIGNED_IN);
  host.handle("get_user_info", () => userInfo({ sub: "user-1" }));
  for (const cmd of ["list_recordings", "list_cloud_recording_links", "list_recording_folders"] as const) host.handle(cmd, () => []);
  host.handle("list_quillory_recordings", () => cloudRecordingsPage());
  host.handle("list_quillory_folders", () => cloudFoldersPage());
  host.handle("list_quillory_upcoming_events", () => ({
    authenticated: true,
    workspaceId: "1",
    environment: "production",
    rangeStart: "2026-01-01T00:00:00Z",
    rangeEnd: "2026-01-08T00:00:00Z",
    events: [],
    page: 1,
    pageSize: 100,
    hasMore: false,
    totalCount: 0,
  }));
  return host;
}
