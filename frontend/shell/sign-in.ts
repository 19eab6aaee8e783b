// Signing in to Quillory, whichever door the user takes (the first-run
// window, the Integrations block): the login window opens for the
// environment the core's settings name (a developer's local cloud, staging
// or production), never one a door assumes, and the workspace list is read
// from that same environment.

import { invoke } from "./bridge";
import { environmentContext, environmentPreferenceOf, writePreference, type EnvironmentContext } from "./workspace-context";

/**
 * The environment the stored settings name, as the core reads them; the
 * windows' shared copy is brought up to date with it. When the core cannot
 * say, the shared copy is what there is.
 */
export async function storedEnvironment(): Promise<EnvironmentContext> {
  try {
    const preference = environmentPreferenceOf(await invoke("get_quillory_environment"));
    if (preference) {
      writePreference(preference);
      return { useStaging: preference.environment === "staging", useLocal: preference.environment === "local" };
    }
  } catch (error) {
    console.error("[SignIn] Failed to read the stored environment:", error);
  }
  return environmentContext();
}

/**
 * Opens the login window for the stored environment; resolves to that
 * environment once it is open. The sign-in then ends in "auth-completed",
 * "auth-error", or "auth-window-closed" when the user closes the window first.
 */
export async function startSignIn(): Promise<EnvironmentContext> {
  const environment = await storedEnvironment();
  await invoke("start_auth_flow", environment);
  return environment;
}

/**
 * What a page says when the core holds a sign-in that the cloud no longer
 * takes (its reads answer "not signed in" while the stored sign-in stays):
 * signing in again is the way on.
 */
export const SIGN_IN_REFUSED = "Quillory no longer accepts this sign-in. Sign in to Quillory again.";

// The core's texts for a sign-in the cloud no longer takes: a refused
// request ("Quillory sign-in has expired"), the GraphQL service's refusal of
// the token (its webhook failed: the local stack's hint, or the other
// environments' text), and a refresh token the identity provider refused.
const REFUSED_SIGN_IN: readonly RegExp[] = [
  /^Quillory sign-in has expired/,
  /Sign in to Quillory again/,
  /^Local auth failed: Hasura could not authenticate via webhook/,
  /^Authentication failed for the selected [a-z]+ environment/,
  /^Token refresh failed: Server returned error response: invalid_grant/,
  /^No refresh token$/,
];

/**
 * Whether a failure's text says that the cloud no longer takes the stored
 * sign-in: the way on is to sign in again, not to try again.
 */
export function needsSignInAgain(text: string | null | undefined): boolean {
  if (!text) return false;
  return REFUSED_SIGN_IN.some((pattern) => pattern.test(text));
}
