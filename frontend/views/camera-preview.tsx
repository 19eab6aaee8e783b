import { PlaceholderView } from "./placeholder-view";

export function CameraPreviewWindow() {
  return <PlaceholderView name="Camera preview" transparent />;
}
export default CameraPreviewWindow;
