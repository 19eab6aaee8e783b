export { ScreenRecordingSetupWindow, default } from "../library/screen-recording/setup-window";
