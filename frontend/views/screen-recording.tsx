import { PlaceholderView } from "./placeholder-view";

export function ScreenRecordingSetupWindow() {
  return <PlaceholderView name="Screen recording" />;
}
export default ScreenRecordingSetupWindow;
