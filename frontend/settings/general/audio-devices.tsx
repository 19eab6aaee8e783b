// The "Audio devices" block of the General tab: the microphone (changed
// through the core, which switches a running recording too), the system
// audio device (a preference read when a recording starts) and the sample
// rate. The device list is read again every 2 seconds and whenever the
// window gains focus, never twice at once.

import { useCallback, useEffect, useRef, useState } from "react";
import { toast } from "sonner";
import { errorText, invoke } from "../../shell/bridge";
import { readKey, removeKey, writeKey } from "../../shell/storage";
import { Picker, SettingRow, SettingsBlock } from "../settings-controls";
import {
  asAudioDevices,
  microphoneDescription,
  PREFERRED_SPEAKER_KEY,
  speakerChoice,
  speakerDevices,
  useMicrophoneSelection,
  type AudioDevice,
} from "./microphone-selection";

export const DEVICE_REFRESH_MS = 2000;
export const SAMPLE_RATES = [
  { value: "16000", label: "16 kHz (Low CPU, recommended)" },
  { value: "22050", label: "22 kHz (Balanced)" },
  { value: "44100", label: "44.1 kHz (CD quality)" },
  { value: "48000", label: "48 kHz (Studio quality)" },
] as const;

export interface AudioDeviceSettings {
  devices: AudioDevice[] | null;
  sampleRate: number;
  speaker: string | null;
  setSampleRate(rate: number): void;
  setSpeaker(id: string | null): void;
  /** Reads the device list and the sample rate (the General tab's first load step). */
  load(): Promise<void>;
}

export function useAudioDeviceSettings(): AudioDeviceSettings {
  const [devices, setDevices] = useState<AudioDevice[] | null>(null);
  const [sampleRate, setRate] = useState(16000);
  const [speaker, setSpeakerState] = useState<string | null>(() => readKey(PREFERRED_SPEAKER_KEY));
  const listing = useRef(false);
  const checkedSpeaker = useRef(false);

  const refresh = useCallback(async () => {
    if (listing.current) return;
    listing.current = true;
    try {
      const list = asAudioDevices(await invoke("list_audio_devices"));
      setDevices(list);
      if (!checkedSpeaker.current) {
        // A stored device that is gone counts as the system default from now on.
        checkedSpeaker.current = true;
        const choice = speakerChoice(list, readKey(PREFERRED_SPEAKER_KEY));
        if (choice.stale) {
          removeKey(PREFERRED_SPEAKER_KEY);
          setSpeakerState(null);
        }
      }
    } catch (error) {
      console.warn("Could not refresh microphone list", error);
    } finally {
      listing.current = false;
    }
  }, []);

  const load = useCallback(async () => {
    try {
      await refresh();
      const rate = await invoke("get_sample_rate");
      if (typeof rate === "number" && rate > 0) setRate(rate);
    } catch (error) {
      console.error("Failed to list devices", error);
    }
  }, [refresh]);

  useEffect(() => {
    const timer = setInterval(() => void refresh(), DEVICE_REFRESH_MS);
    const onFocus = () => void refresh();
    window.addEventListener("focus", onFocus);
    return () => {
      clearInterval(timer);
      window.removeEventListener("focus", onFocus);
    };
  }, [refresh]);

  const setSampleRate = (rate: number) => {
    const before = sampleRate;
    setRate(rate);
    invoke("set_sample_rate", { rate }).catch((error) => {
      setRate(before);
      toast.error("Couldn't save the sample rate setting", { description: errorText(error) });
    });
  };
  const setSpeaker = (id: string | null) => {
    if (id) writeKey(PREFERRED_SPEAKER_KEY, id);
    else removeKey(PREFERRED_SPEAKER_KEY);
    setSpeakerState(id);
  };
  return { devices, sampleRate, speaker, setSampleRate, setSpeaker, load };
}

const SYSTEM_DEFAULT = "__system_default__";

export function AudioDevicesBlock({ audio }: { audio: AudioDeviceSettings }) {
  const mic = useMicrophoneSelection();
  const inputs = audio.devices?.filter((d) => d.deviceType === "Input") ?? null;
  const defaultInput = inputs?.find((d) => d.isDefault) ?? null;
  const systemDefaultLabel = defaultInput ? `System default (${defaultInput.name})` : "System default";
  const requested = mic.state?.requestedDevice ?? null;

  const micOptions = [
    { value: SYSTEM_DEFAULT, label: systemDefaultLabel, disabled: mic.selecting },
    ...(inputs ?? []).map((d) => ({ value: d.id, label: d.name, disabled: mic.selecting })),
    ...(requested && inputs && !inputs.some((d) => d.id === requested) ? [{ value: requested, label: `${requested} (disconnected)`, disabled: true }] : []),
  ];
  const micShown = !mic.state ? "Loading microphone…" : requested ? (inputs?.find((d) => d.id === requested)?.name ?? requested) : systemDefaultLabel;

  const speakers = speakerDevices(audio.devices ?? []);
  const chosenSpeaker = audio.speaker ? speakers.find((d) => d.id === audio.speaker) : undefined;

  return (
    <SettingsBlock title="Audio devices" text="Uses your system defaults automatically. Only change if you have multiple devices.">
      <SettingRow
        settingId="microphone-device"
        label="Microphone"
        description={microphoneDescription(mic.state, inputs)}
        control={<Picker label="Microphone" shown={micShown} value={requested ?? SYSTEM_DEFAULT} options={micOptions} onChoose={(v) => void mic.select(v === SYSTEM_DEFAULT ? null : v)} />}
      />
      <SettingRow
        settingId="speaker-device"
        label="System audio"
        control={
          <>
            {!audio.speaker && <span className="t-caption text-[var(--ql-fg-tertiary)]">Using system default</span>}
            <Picker
              label="System audio"
              shown={audio.speaker ? (chosenSpeaker?.name ?? audio.speaker) : "System default"}
              value={audio.speaker ?? SYSTEM_DEFAULT}
              options={[{ value: SYSTEM_DEFAULT, label: "Auto-detect system default" }, ...speakers.map((d) => ({ value: d.id, label: d.name }))]}
              onChoose={(v) => audio.setSpeaker(v === SYSTEM_DEFAULT ? null : v)}
            />
          </>
        }
      />
      <SettingRow
        settingId="audio-quality"
        label="Audio quality"
        description="Lower rates use less CPU. 16 kHz is sufficient for transcription"
        control={
          <Picker
            label="Audio quality"
            shown={SAMPLE_RATES.find((r) => r.value === String(audio.sampleRate))?.label ?? `${audio.sampleRate} Hz`}
            value={String(audio.sampleRate)}
            options={SAMPLE_RATES}
            onChoose={(v) => audio.setSampleRate(Number(v))}
          />
        }
      />
    </SettingsBlock>
  );
}
