import "./index.css";
import { renderRoot } from "@/app/render-root";

renderRoot();
