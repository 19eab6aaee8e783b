// The microphone the core records from, as the settings show and change it.
// The core's "microphone-capture-state" events and its command replies both
// carry the state; an event that arrives after a call was made is newer
// than that call's reply, so the reply is then dropped. Every applied state
// keeps `preferred_mic_device` in step for the views that start recordings.

import { useCallback, useEffect, useRef, useState } from "react";
import { toast } from "sonner";
import { invoke, listen, type PartialReply, type UnlistenFn } from "../../shell/bridge";
import type { AudioDevice as CoreAudioDevice, MicrophoneState as CoreMicrophoneState } from "../../shell/hand-built-replies";
import { releaseListener } from "../../shell/listeners";
import { readKey, removeKey, writeKey } from "../../shell/storage";

export const PREFERRED_MIC_KEY = "preferred_mic_device";
export const MIC_CHANGE_FAILED = "Couldn't change the microphone. Your previous choice is still selected.";

export interface MicrophoneState {
  requestedDevice: string | null;
  activeDevice: string | null;
  status: string;
  error: string | null;
}

function textOrNull(v: unknown): string | null {
  return typeof v === "string" && v.length > 0 ? v : null;
}

/** The state in the core's reply to a read or a change of the microphone. */
export function microphoneStateOf(v: PartialReply<CoreMicrophoneState> | null): MicrophoneState | null {
  if (!v || typeof v !== "object") return null;
  return { requestedDevice: textOrNull(v.requestedDevice), activeDevice: textOrNull(v.activeDevice), status: v.status ?? "idle", error: textOrNull(v.error) };
}

/** The state an event carries, read member by member. */
export function asMicrophoneState(value: unknown): MicrophoneState | null {
  if (!value || typeof value !== "object") return null;
  const v = value as Record<string, unknown>;
  return {
    requestedDevice: textOrNull(v.requestedDevice),
    activeDevice: textOrNull(v.activeDevice),
    status: typeof v.status === "string" ? v.status : "idle",
    error: textOrNull(v.error),
  };
}

export interface MicrophoneSelection {
  state: MicrophoneState | null;
  /** A selection is running: the choices are closed until it ends. */
  selecting: boolean;
  select(device: string | null): Promise<void>;
}

export function useMicrophoneSelection(): MicrophoneSelection {
  const [state, setState] = useState<MicrophoneState | null>(null);
  const [selecting, setSelecting] = useState(false);
  const mounted = useRef(false);
  const events = useRef(0);
  const running = useRef(false);

  const apply = useCallback((next: MicrophoneState | null) => {
    if (!mounted.current || !next) return;
    setState(next);
    if (next.requestedDevice) writeKey(PREFERRED_MIC_KEY, next.requestedDevice);
    else removeKey(PREFERRED_MIC_KEY);
  }, []);

  useEffect(() => {
    mounted.current = true;
    let release: UnlistenFn | null = null;
    listen("microphone-capture-state", ({ payload }) => {
      events.current += 1;
      apply(asMicrophoneState(payload));
    })
      .then((unlisten) => {
        if (!mounted.current) {
          void releaseListener(unlisten, "MicrophoneSelection");
          return;
        }
        release = unlisten;
      })
      .catch((error) => console.warn("[MicrophoneSelection] Could not follow the microphone:", error))
      .then(() => {
        if (!mounted.current) return;
        const seen = events.current;
        return invoke("get_microphone_state", { legacyDevice: readKey(PREFERRED_MIC_KEY) }).then((reply) => {
          if (events.current === seen) apply(microphoneStateOf(reply));
        });
      })
      .catch((error) => console.warn("Could not load microphone state", error));
    return () => {
      mounted.current = false;
      void releaseListener(release, "MicrophoneSelection");
    };
  }, [apply]);

  const select = useCallback(
    async (device: string | null) => {
      if (running.current) return;
      running.current = true;
      setSelecting(true);
      const seen = events.current;
      try {
        const reply = await invoke("set_microphone_device", { device });
        if (events.current === seen) apply(microphoneStateOf(reply));
      } catch (error) {
        console.error("[MicrophoneSelection] set_microphone_device failed:", error);
        toast.error(MIC_CHANGE_FAILED);
      } finally {
        running.current = false;
        if (mounted.current) setSelecting(false);
      }
    },
    [apply],
  );

  return { state, selecting, select };
}

export interface AudioDevice {
  id: string;
  name: string;
  /** As the core writes it: each sink is one "Output", whose monitor the core records as system audio. */
  deviceType: CoreAudioDevice["device_type"] | null;
  isDefault: boolean;
}

export function asAudioDevices(devices: readonly PartialReply<CoreAudioDevice>[]): AudioDevice[] {
  const out: AudioDevice[] = [];
  for (const v of devices) {
    if (!v.id) continue;
    out.push({ id: v.id, name: v.name || v.id, deviceType: v.device_type ?? null, isDefault: v.is_default === true });
  }
  return out;
}

/** The microphone row's description, from what is known now (first match wins). */
export function microphoneDescription(state: MicrophoneState | null, inputs: readonly AudioDevice[] | null): string {
  if (!state) return "Checking microphone selection…";
  if (state.status === "unavailable") return state.error ?? "Microphone unavailable. Choose another input.";
  if (state.status === "switching") {
    return state.activeDevice ? `Switching microphone… Still capturing from ${state.activeDevice}.` : "Connecting to the selected microphone…";
  }
  if (state.status === "capturing" && state.activeDevice) return `Capturing from ${state.activeDevice}`;
  if (inputs && state.requestedDevice && !inputs.some((d) => d.id === state.requestedDevice)) {
    return "Selected microphone is disconnected. Reconnect it or choose another input.";
  }
  return "Changes apply to the current recording and future recordings.";
}

export const PREFERRED_SPEAKER_KEY = "preferred_speaker_device";

/** The devices the system-audio row offers: the outputs, whose sound the core records from their monitors. */
export function speakerDevices(devices: readonly AudioDevice[]): AudioDevice[] {
  return devices.filter((d) => d.deviceType === "Output");
}

/**
 * The system-audio device the row shows for the stored preference: the
 * stored device when it is an output in the list; otherwise the default
 * output, the stored id counting as stale. `stale` says whether the stored
 * key must go. (The core lists no separate loopback devices: it records an
 * output's monitor.)
 */
export function speakerChoice(devices: readonly AudioDevice[], stored: string | null): { device: AudioDevice | null; usingDefault: boolean; stale: boolean } {
  const outputs = speakerDevices(devices);
  const found = stored ? outputs.find((d) => d.id === stored) : undefined;
  if (found) return { device: found, usingDefault: false, stale: false };
  return { device: outputs.find((d) => d.isDefault) ?? null, usingDefault: true, stale: stored !== null };
}
