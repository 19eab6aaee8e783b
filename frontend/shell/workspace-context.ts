// Which cloud environment and workspace the front end's cloud calls mean.
// The core holds the authoritative choice; every window keeps a copy in the
// shared local storage and builds each call's context from it at call time.

import { invoke, listen, type PartialReply, type UnlistenFn } from "./bridge";
import type { EnvironmentStatus } from "./hand-built-replies";
import { readKey, removeKey, writeKey } from "./storage";

export type Environment = "production" | "staging" | "local";

export interface CloudWorkspaceContext {
  workspaceId: string;
  useStaging: boolean;
  useLocal: boolean;
}

export interface EnvironmentContext {
  useStaging: boolean;
  useLocal: boolean;
}

export interface EnvironmentPreference {
  environment: Environment;
  useStaging: boolean;
  useLocal: boolean;
  didLogout: boolean;
  workspaceId: string | null;
}

export const KEY_WORKSPACE = "selected_workspace";
export const KEY_STAGING = "use_staging";
export const KEY_LOCAL = "use_local_ql";

export function currentEnvironment(): Environment {
  if (readKey(KEY_LOCAL) === "true") return "local";
  if (readKey(KEY_STAGING) === "true") return "staging";
  return "production";
}

export function environmentContext(): EnvironmentContext {
  return { useStaging: readKey(KEY_STAGING) === "true", useLocal: readKey(KEY_LOCAL) === "true" };
}

export function workspaceContext(): CloudWorkspaceContext {
  return { workspaceId: readKey(KEY_WORKSPACE) ?? "", ...environmentContext() };
}

/** Key of workspace-scoped caches: "{environment}:{workspaceId}". */
export function workspaceContextKey(context: CloudWorkspaceContext = workspaceContext()): string {
  const environment: Environment = context.useLocal ? "local" : context.useStaging ? "staging" : "production";
  return `${environment}:${context.workspaceId}`;
}

const ENVIRONMENTS: ReadonlySet<string> = new Set(["production", "staging", "local"]);

/** The core's environment reply as a preference; null when a member is missing or not one the front end knows. */
export function environmentPreferenceOf(v: PartialReply<EnvironmentStatus> | null): EnvironmentPreference | null {
  if (!v || typeof v !== "object") return null;
  const { environment, useStaging, useLocal, didLogout, workspaceId } = v;
  if (environment === undefined || !ENVIRONMENTS.has(environment)) return null;
  if (useStaging === undefined || useLocal === undefined || didLogout === undefined || workspaceId === undefined) return null;
  return { environment, useStaging, useLocal, didLogout, workspaceId };
}

/** An event's payload with exactly the preference's types, or null. */
export function asEnvironmentPreference(value: unknown): EnvironmentPreference | null {
  if (typeof value !== "object" || value === null || Array.isArray(value)) return null;
  const v = value as Record<string, unknown>;
  if (typeof v.environment !== "string" || !ENVIRONMENTS.has(v.environment)) return null;
  if (typeof v.useStaging !== "boolean" || typeof v.useLocal !== "boolean" || typeof v.didLogout !== "boolean") {
    return null;
  }
  if (!(v.workspaceId === null || typeof v.workspaceId === "string")) return null;
  return {
    environment: v.environment as Environment,
    useStaging: v.useStaging,
    useLocal: v.useLocal,
    didLogout: v.didLogout,
    workspaceId: v.workspaceId as string | null,
  };
}

function writeWorkspace(workspaceId: string | null): void {
  if (typeof workspaceId === "string" && workspaceId.length > 0) writeKey(KEY_WORKSPACE, workspaceId);
  else removeKey(KEY_WORKSPACE);
}

export function writePreference(preference: EnvironmentPreference): void {
  writeKey(KEY_STAGING, preference.environment === "staging" ? "true" : "false");
  writeKey(KEY_LOCAL, preference.environment === "local" ? "true" : "false");
  writeWorkspace(preference.workspaceId);
}

/**
 * Follows the core's environment and workspace: registers the two listeners,
 * then reads the core's current choice. An event that arrives while the read
 * is under way wins over the read. Resolves to the release functions.
 */
export async function followCoreEnvironment(): Promise<UnlistenFn[]> {
  let environmentEventSeen = false;
  let workspaceFromEvent: { id: string | null } | null = null;
  const releases: UnlistenFn[] = [];
  try {
    releases.push(
      await listen("quillory-environment-changed", ({ payload }) => {
        const preference = asEnvironmentPreference(payload);
        if (!preference) return;
        environmentEventSeen = true;
        writePreference(preference);
      }),
    );
  } catch (error) {
    console.error("Failed to listen for environment changes:", error);
  }
  try {
    releases.push(
      await listen("quillory-workspace-changed", ({ payload }) => {
        const id = (payload as { workspaceId?: unknown } | null)?.workspaceId;
        if (!(typeof id === "string" || id === null)) return;
        workspaceFromEvent = { id };
        writeWorkspace(id);
      }),
    );
  } catch (error) {
    console.error("Failed to listen for workspace changes:", error);
  }
  try {
    const answer = environmentPreferenceOf(await invoke("get_quillory_environment"));
    if (answer && !environmentEventSeen) {
      const seen = workspaceFromEvent as { id: string | null } | null;
      writePreference(seen ? { ...answer, workspaceId: seen.id } : answer);
    }
  } catch (error) {
    console.error("Failed to hydrate native environment:", error);
  }
  return releases;
}

/** Changes the environment through the core and stores the answer. */
export async function setEnvironment(environment: Environment): Promise<EnvironmentPreference> {
  const preference = environmentPreferenceOf(await invoke("set_quillory_environment", { environment }));
  if (!preference) throw new Error("Quillory returned an invalid environment preference");
  writePreference(preference);
  return preference;
}
