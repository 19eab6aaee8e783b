// Who records the current meeting besides this device, and the cloud side
// of pause and resume. Until cloud capture coordination lands, this device
// is the only capture: the status says so, and pausing or resuming the
// cloud side has nothing to control.

export type CaptureScope = "none" | "owned-desktop" | "shared-desktop" | "hosted-bot";

export interface CaptureStatus {
  scope: CaptureScope;
  /** "local-only" while coordination is not set up; "feature-off" when switched off. */
  status: string;
  /** The cloud side's control state when it takes part. */
  controlState?: string | null;
}

export interface CoordinatorAnswer {
  scope: CaptureScope;
  state: "recording" | "paused" | string;
  controllable: boolean;
  message: string | null;
}

export interface CaptureCoordinator {
  status(): CaptureStatus;
  pause(localRecordingId: string): Promise<CoordinatorAnswer>;
  resume(localRecordingId: string): Promise<CoordinatorAnswer>;
  /** The meeting window's address, when the coordinator knows one. */
  meetingWindowUrl(): string | null;
}

/** The coordinator of a window that runs none, and the stand-in everywhere for now. */
export function localOnlyCoordinator(status: "local-only" | "feature-off" = "local-only"): CaptureCoordinator {
  return {
    status: () => ({ scope: "none", status, controlState: null }),
    pause: async () => ({ scope: "none", state: "paused", controllable: false, message: null }),
    resume: async () => ({ scope: "none", state: "recording", controllable: false, message: null }),
    meetingWindowUrl: () => null,
  };
}
