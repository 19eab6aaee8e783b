import { createMemoryTransport, installTransport, type MemoryTransport } from "../shell/bridge";
import { resetWindowLabelForTests } from "../shell/window-label";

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
  host.handle("get_auth_status", () => ({ authenticated: true }));
  host.handle("get_user_info", () => ({ sub: "user-1" }));
  for (const cmd of ["list_recordings", "list_cloud_recording_links", "list_recording_folders"]) host.handle(cmd, () => []);
  host.handle("list_quillory_recordings", () => ({ authenticated: true, recordings: [], hasMore: false }));
  host.handle("list_quillory_folders", () => ({ authenticated: true, folders: [], hasMore: false }));
  host.handle("list_quillory_upcoming_events", () => ({ authenticated: true, events: [], hasMore: false }));
  return host;
}
