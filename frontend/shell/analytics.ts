// The product-analytics facade. The program ships with an empty project key,
// so the client never initialises and every call below is dropped: nothing
// leaves the machine. No analytics library is bundled.

export interface AnalyticsSetup {
  apiKey: string;
  apiHost?: string;
  platform: string;
  appVersion?: string;
  enableInDev?: boolean;
}

let initialised = false;
let superProperties: Record<string, unknown> = {};

/** Does nothing when the key is empty or the client is already set up. */
export function initAnalytics(setup: AnalyticsSetup): void {
  if (initialised || setup.apiKey.trim().length === 0) return;
  // A key would be needed to send anything; no sender is built in, so even a
  // configured key only records the super properties in memory.
  initialised = true;
  superProperties = { platform: setup.platform, app_version: setup.appVersion ?? "unknown" };
}

export function analyticsInitialised(): boolean {
  return initialised;
}

export function analyticsSuperProperties(): Readonly<Record<string, unknown>> {
  return superProperties;
}

const recorded: { name: string; properties: Record<string, unknown> }[] = [];

export function trackEvent(name: string, properties: Record<string, unknown> = {}): void {
  if (!initialised) return;
  recorded.push({ name, properties: { ...superProperties, ...properties } });
}

export function recordedAnalyticsEvents(): readonly { name: string; properties: Record<string, unknown> }[] {
  return recorded;
}

export function trackPageView(path: string): void {
  trackEvent("$pageview", { path });
}

export function identifyUser(_id: string, _properties?: Record<string, unknown>): void {}
export function resetUser(): void {}
export function setUserProperties(_properties: Record<string, unknown>): void {}
export function isFeatureEnabled(_flag: string): boolean {
  return false;
}
export function featureFlagPayload(_flag: string): undefined {
  return undefined;
}

export function resetAnalyticsForTests(): void {
  initialised = false;
  superProperties = {};
  recorded.length = 0;
}
