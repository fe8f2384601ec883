export { cleanOutput, cleanOutputLines, plainOutput } from "./clean_output";
export { colorSpans, type ColorSpan } from "./color_spans";
