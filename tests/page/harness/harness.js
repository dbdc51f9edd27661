// Exposes the caption bar module on a bare document, so browser tests can mount
// and tear down bars themselves over the real native wrapper.
import { mountCaptionBar } from "../../../ui/src/captionBar.ts";
import { native } from "../../../ui/src/native.ts";
import "../../../ui/src/style.css";

window.captionHarness = { mountCaptionBar, nativeWindow: native.window };
