export { CameraPreviewWindow, default } from "../library/screen-recording/camera-preview";
