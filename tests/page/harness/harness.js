// Exposes the caption bar module on a bare document, so browser tests can mount
// and tear down bars themselves over the real host wrapper.
import { mountCaptionBar } from "../../../ui/src/captionBar.ts";
import { host } from "../../../ui/src/host.ts";
import "../../../ui/src/style.css";

window.captionHarness = { mountCaptionBar, hostWindow: host.window };
