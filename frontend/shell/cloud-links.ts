// Links into the cloud workspace's web application.

import { errorText, invoke } from "./bridge";
import { readKey } from "./storage";
import { currentEnvironment, type Environment } from "./workspace-context";

/** Base addresses of the web application, by environment (configuration). */
export const WEB_APP_BASES: Readonly<Record<Environment, string>> = {
  production: "https://app.quillory.com",
  staging: "https://app-staging.quillory.com",
  local: "http://localhost:3000",
};

/** One "/" between base and path; an empty path gives the base. */
export function joinUrl(base: string, path: string): string {
  const b = base.replace(/\/+$/, "");
  const p = path.replace(/^\/+/, "");
  return p.length === 0 ? base : `${b}/${p}`;
}

/** The web-app origin for a local API address: "api-x.host" → "app-x.host". */
export function webAppFromApiBase(apiBase: string): string | null {
  let url: URL;
  try {
    url = new URL(apiBase);
  } catch {
    return null;
  }
  const [first, ...rest] = url.hostname.split(".");
  if (first === undefined) return null;
  const dash = first.indexOf("-");
  if (dash < 0) return url.origin;
  url.hostname = [`app-${first.slice(dash + 1)}`, ...rest].join(".");
  return url.origin;
}

export async function webAppBase(environment: Environment = currentEnvironment()): Promise<string> {
  if (environment !== "local") return WEB_APP_BASES[environment];
  try {
    const api = await invoke("get_local_api_base");
    if (typeof api === "string" && api.trim().length > 0) return webAppFromApiBase(api.trim()) ?? WEB_APP_BASES.local;
  } catch {
    // fall back to the configured local web app
  }
  return WEB_APP_BASES.local;
}

export async function recordingPageUrl(numericId: string, environment?: Environment): Promise<string> {
  return joinUrl(await webAppBase(environment), `/calls/${numericId}`);
}

const ALL_DIGITS = /^\d+$/;

export interface OpenCloudRecordingOptions {
  workspaceId?: string;
  environment?: Environment;
  sleep?: (ms: number) => Promise<void>;
}

class StillPreparing extends Error {}

/** The page address of a cloud recording given its numeric or public id. */
export async function cloudRecordingUrl(rawId: string, options: OpenCloudRecordingOptions = {}): Promise<string | null> {
  const id = rawId.trim();
  if (id.length === 0) return null;
  if (ALL_DIGITS.test(id)) return recordingPageUrl(id, options.environment);

  const ownContext = options.workspaceId !== undefined || options.environment !== undefined;
  const workspaceId = options.workspaceId ?? readKey("selected_workspace") ?? "";
  if (workspaceId.trim().length === 0) throw new Error("Select a Quillory workspace before opening this call.");
  const environment = options.environment ?? currentEnvironment();
  const before = `${currentEnvironment()}:${readKey("selected_workspace") ?? ""}`;
  const sleep = options.sleep ?? ((ms: number) => new Promise<void>((r) => setTimeout(r, ms)));

  const fetchNumericId = async (): Promise<string> => {
    const answer = (await invoke("get_quillory_recording_detail", {
      request: {
        context: { workspaceId, useStaging: environment === "staging", useLocal: environment === "local" },
        recordingId: id,
      },
    }));
    if (!answer.authenticated) throw new Error("Sign in to Quillory before opening this call.");
    const recording = answer.recording;
    if (recording && recording.publicId !== id) throw new Error("Quillory returned a different recording for this link.");
    const text = recording?.id ?? "";
    if (!ALL_DIGITS.test(text)) throw new StillPreparing("Quillory is still preparing this call. Try again shortly.");
    return text;
  };

  let numeric: string | null = null;
  for (let attempt = 0; numeric === null; attempt++) {
    try {
      numeric = await fetchNumericId();
    } catch (error) {
      if (!(error instanceof StillPreparing) || attempt >= 5) throw new Error(errorText(error));
      await sleep(1000);
    }
  }
  if (!ownContext && `${currentEnvironment()}:${readKey("selected_workspace") ?? ""}` !== before) {
    throw new Error("Your Quillory workspace changed. Open the recording again.");
  }
  return recordingPageUrl(numeric, environment);
}
