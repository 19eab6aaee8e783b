// GeneralSettings: the General tab. Its four blocks load, one step after
// the other, what they show from the core when the tab opens: the devices
// and sample rate, the meeting-detection settings, launch at login, then
// the storage settings. A failed step is logged and leaves its defaults on
// screen; the next step still runs.

import { useEffect } from "react";
import { AudioDevicesBlock, useAudioDeviceSettings } from "./audio-devices";
import { MeetingDetectionBlock, useMeetingSettings } from "./meeting-detection-settings";
import { PreferencesBlock, useLaunchAtLogin } from "./preferences";
import { StorageBlock, useStorageSettings } from "./storage-settings";

export function GeneralSettings() {
  const audio = useAudioDeviceSettings();
  const meeting = useMeetingSettings();
  const launch = useLaunchAtLogin();
  const storage = useStorageSettings();
  const { load: loadAudio } = audio;
  const { load: loadMeeting } = meeting;
  const { load: loadLaunch } = launch;
  const { load: loadStorage } = storage;

  useEffect(() => {
    void (async () => {
      // Each step guards itself.
      await loadAudio();
      await loadMeeting();
      await loadLaunch();
      await loadStorage();
    })();
  }, [loadAudio, loadMeeting, loadLaunch, loadStorage]);

  return (
    <div data-testid="general-settings" className="flex flex-col gap-10">
      <AudioDevicesBlock audio={audio} />
      <PreferencesBlock launch={launch} />
      <StorageBlock storage={storage} />
      <MeetingDetectionBlock meeting={meeting} />
    </div>
  );
}
