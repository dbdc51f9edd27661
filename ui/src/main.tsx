import { render } from "preact";
import { App } from "./App.tsx";
import { native } from "./native.ts";
import "./style.css";

render(<App native={native} />, document.getElementById("root")!);
