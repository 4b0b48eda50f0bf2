// The mapping editor of the Pencil pane: the iPad beside the chosen display with the two regions that map one
// onto the other, dragged or stepped with the keys; the relative preview of every display; and the two pressure
// previews. It only reads snapshots and only sends "crop": the program applies the geometry with its own limits
// and the next snapshot shows the result. Nothing here touches the document until it is called.
import { postNative } from './bridge.js';
import { escapeHtml as esc } from './format.js';
import { t } from './i18n.js';

const sendEveryMs = 33;
const smallest = 0.1; // no region gets narrower or lower than this fraction of its panel
const studioGlass = 1.722;
const studioStand = 0.188;
const laptopLip = 0.03;
const panelShare = 0.96; // of the glass width that the pixels fill
const smallestEdge = 24; // pixels the shorter side of a small display keeps in the relative preview
const tinyScreen = 72; // below this shorter side in pixels the absolute drawing is enlarged…
const editableScreen = 84; // …to at least this many
const defaultAspect = 4 / 3;
const regionNames = ['iPadRegion', 'displayRegion'];
const handles = ['topLeft', 'topRight', 'bottomRight', 'bottomLeft'];

// ---- Pure rules ----

const clamp = (value, low, high) => Math.min(Math.max(value, low), high);
// Fractions come out to nine places, so 1 − 0.9 is the 0.1 it stands for, not a hair below the limit.
const tidy = (value) => Math.round(value * 1e9) / 1e9;

// The region after moving or resizing it by (dx, dy), all in fractions of its panel: it never leaves the panel
// and is never smaller than 0.1 × 0.1.
export function previewCrop(start, handle, dx, dy) {
  let { x, y, width, height } = start;
  if (handle === 'move') {
    x = clamp(x + dx, 0, 1 - width);
    y = clamp(y + dy, 0, 1 - height);
  } else {
    const right = x + width;
    const bottom = y + height;
    if (handle.endsWith('Left')) {
      x = Math.max(0, Math.min(right - smallest, x + dx));
      width = right - x;
    } else {
      width = clamp(width + dx, smallest, 1 - x);
    }
    if (handle.startsWith('top')) {
      y = Math.max(0, Math.min(bottom - smallest, y + dy));
      height = bottom - y;
    } else {
      height = clamp(height + dy, smallest, 1 - y);
    }
  }
  return { x: tidy(x), y: tidy(y), width: tidy(width), height: tidy(height) };
}

// Displays as they stand on the desktop, left to right and then top to bottom, when every one has a position.
export function desktopOrder(displays) {
  const list = Array.isArray(displays) ? displays : [];
  if (!list.every((display) => Number.isFinite(display?.x) && Number.isFinite(display?.y))) return list;
  return [...list].sort((a, b) => a.x - b.x || a.y - b.y);
}

const nameOf = (display) => (typeof display?.name === 'string' ? display.name : '');
export const isStudio = (display) => /studio display/i.test(nameOf(display));
export const isLaptop = (display) =>
  !isStudio(display) && (display?.builtIn === true || /built-in|built in|liquid retina|macbook/i.test(nameOf(display)));

// The glass around a display's pixels, in the display's pixels: a studio monitor has its own fixed glass shape
// and a stand, a laptop a lip below its screen.
export function displayGeometry(display) {
  const width = Number(display?.width) || 0;
  const height = Number(display?.height) || 0;
  const ratio = height > 0 ? width / height : 1;
  const studio = isStudio(display);
  const laptop = isLaptop(display);
  const glassRatio = studio ? (ratio < 1 ? 1 / studioGlass : studioGlass) : ratio;
  const glassWidth = Math.max(width, height * glassRatio) / panelShare;
  return {
    display,
    width,
    height,
    studio,
    laptop,
    glassRatio,
    glassWidth,
    glassHeight: glassWidth / glassRatio,
    stand: glassWidth * (studio ? studioStand : laptop ? laptopLip : 0),
    minScale: null,
  };
}

// The common scale, vertical offset and gap of the display drawings in a box of width × height pixels: side by
// side when relative, one at a time otherwise. In the relative preview a display too small to see gets its own,
// larger scale while the room that takes leaves the others at least half the width.
export function displayLayout(displays, width, height, relative) {
  const frames = (Array.isArray(displays) ? displays : []).map(displayGeometry);
  const count = frames.length;
  if (count === 0) return { frames, scale: 1, offset: 0, gap: 0 };
  const glassWidths = frames.map((frame) => frame.glassWidth);
  let total = relative ? glassWidths.reduce((sum, w) => sum + w, 0) : Math.max(...glassWidths);
  const gap = relative ? Math.min(12, width / (2 * count)) : 0;
  const above = Math.max(...frames.map((frame) => frame.glassHeight / 2));
  const below = Math.max(...frames.map((frame) => frame.glassHeight / 2 + frame.stand));
  const available = width - gap * (count - 1);
  let scale = Math.min(available / total, height / (above + below), 1);

  if (relative && count > 1) {
    const longest = Math.max(...frames.map((frame) => Math.max(frame.width, frame.height)));
    const bySize = [...frames].sort((a, b) => Math.min(a.width, a.height) - Math.min(b.width, b.height));
    let remaining = available;
    for (const frame of bySize) {
      const shorter = Math.min(frame.width, frame.height);
      if (shorter * scale >= smallestEdge) break;
      if (Math.max(frame.width, frame.height) > longest / 6) continue;
      const minimum = smallestEdge / shorter;
      const reserve = frame.glassWidth * minimum;
      if (remaining - reserve < available / 2) continue;
      if ((frame.glassHeight + 2 * frame.stand) * minimum > 2 * above * scale) continue;
      frame.minScale = minimum;
      remaining -= reserve;
      total -= frame.glassWidth;
      if (total > 0) scale = Math.min(scale, remaining / total);
    }
  }
  return { frames, scale, offset: ((above - below) * scale) / 2, gap };
}

// A device of ratio r fitted into a box of w × h.
export function fit(w, h, r) {
  const width = Math.min(w, h * r);
  return { width, height: width / r };
}

const tabletAspect = (state) => (Number(state?.aspect) > 0 ? Number(state.aspect) : defaultAspect);

export function tabletLabel(state) {
  if (typeof state?.tabletModel === 'string' && state.tabletModel !== '') return state.tabletModel;
  const connection = state?.connection;
  if (connection?.connected === true && typeof connection.model === 'string' && connection.model !== '')
    return connection.model;
  return 'iPad';
}

// The response curve's points as fractions of its graph, (0, 0) at the lower left: 97 inputs squeezed towards
// the soft end, where the exponent makes its difference.
export function curvePoints(exponent) {
  return Array.from({ length: 97 }, (_, i) => {
    const input = (i / 96) ** 2;
    return { input, output: input ** exponent };
  });
}

// The sample stroke's outline in pixels of a canvas of width × height: along one side of a cubic curve and back
// along the other, as wide as a pen pressed as the exponent answers a press that rises and falls.
export function strokeOutline(exponent, width, height) {
  const pad = 8;
  const xs = [0, 1, 2, 3].map((k) => pad + ((width - 2 * pad) * k) / 3);
  const ys = [0.78, -0.16, 0.98, 0.18].map((v) => v * height);
  const bezier = (c, u) =>
    (1 - u) ** 3 * c[0] + 3 * (1 - u) ** 2 * u * c[1] + 3 * (1 - u) * u ** 2 * c[2] + u ** 3 * c[3];
  const slope = (c, u) => 3 * (1 - u) ** 2 * (c[1] - c[0]) + 6 * (1 - u) * u * (c[2] - c[1]) + 3 * u ** 2 * (c[3] - c[2]);
  const steps = Math.max(128, Math.round(width));
  const forward = [];
  const back = [];
  for (let i = 0; i <= steps; i += 1) {
    const u = i / steps;
    const pressure = 3 * u * (1 - u) * (0.7 + 0.6 * u);
    const ends = i === 0 || i === steps;
    const half = ends ? 0 : 0.4 + 6.8 * Math.sqrt(4 * u * (1 - u)) * pressure ** exponent;
    const tx = slope(xs, u);
    const ty = slope(ys, u);
    const length = Math.hypot(tx, ty) || 1;
    const nx = -ty / length;
    const ny = tx / length;
    const cx = bezier(xs, u);
    const cy = bezier(ys, u);
    forward.push({ x: cx + nx * half, y: cy + ny * half });
    back.push({ x: cx - nx * half, y: cy - ny * half });
  }
  return [...forward, ...back.reverse()];
}

// ---- The drawing ----

let state = null;
let drag = null;
let local = {}; // regions stepped with the keys, until the next snapshot
let exponentOf = () => 1;
let relativeDisplaysJson = null;
let started = false;

const byId = (id) => document.getElementById(id);
const settingsOf = (snapshot) => (snapshot?.settings && typeof snapshot.settings === 'object' ? snapshot.settings : {});
const displaysOf = (snapshot) => (Array.isArray(snapshot?.displays) ? snapshot.displays : []);
const isRegion = (region) =>
  region !== null && typeof region === 'object' && ['x', 'y', 'width', 'height'].every((k) => Number.isFinite(region[k]));
const regionOf = (name) => local[name] ?? (isRegion(settingsOf(state)[name]) ? settingsOf(state)[name] : null);
const colour = (name) => getComputedStyle(document.documentElement).getPropertyValue(name).trim();
const px = (value) => `${value}px`;

function cropMarkup(region) {
  return (
    `<div class="crop" data-region="${region}" tabindex="0" role="group" aria-label="${esc(t(region))}">` +
    handles.map((handle) => `<span class="handle" data-handle="${handle}"></span>`).join('') +
    '</div>'
  );
}

// The diagram's markup: the connectors' canvas, the iPad stage and the monitor stage, then the names below.
export function diagram() {
  return (
    '<div class="diagram">' +
    '<canvas class="connectors" aria-hidden="true"></canvas>' +
    `<div class="stage tablet"><div class="panel">${cropMarkup('iPadRegion')}</div></div>` +
    `<div class="stage monitor"><div class="panel display-panel">${cropMarkup('displayRegion')}</div><div class="stand"></div></div>` +
    '</div>' +
    '<div class="diagram-labels"><span class="tablet-name"></span><span class="screen-name"></span></div>'
  );
}

function relativeMarkup() {
  return (
    '<div class="relative-tablet"><div class="relative-device"></div><span class="relative-model"></span></div>' +
    '<div class="motion-path"><div class="relative-displays"></div><div class="relative-labels"></div></div>'
  );
}

function drawFrame(frame, element, scale) {
  element.style.width = px(frame.glassWidth * scale);
  element.style.height = px(frame.glassHeight * scale);
  element.style.setProperty('--stand', px(frame.stand * scale));
  element.classList.toggle('studio', frame.studio);
  element.classList.toggle('laptop', frame.laptop);
  const panel = element.querySelector('.panel');
  if (panel) {
    panel.style.width = px(frame.width * scale);
    panel.style.height = px(frame.height * scale);
  }
}

function placeCrop(crop, region) {
  if (!crop || !region) return;
  crop.style.left = `${100 * region.x}%`;
  crop.style.top = `${100 * region.y}%`;
  crop.style.width = `${100 * region.width}%`;
  crop.style.height = `${100 * region.height}%`;
}

function sizeCanvas(canvas) {
  const ratio = window.devicePixelRatio || 1;
  const width = canvas.clientWidth;
  const height = canvas.clientHeight;
  canvas.width = Math.round(width * ratio);
  canvas.height = Math.round(height * ratio);
  const context = canvas.getContext('2d');
  context.setTransform(ratio, 0, 0, ratio, 0, 0);
  context.clearRect(0, 0, width, height);
  return { context, width, height };
}

function drawConnectors(root) {
  const canvas = root.querySelector('canvas.connectors');
  const from = root.querySelector('.crop[data-region="iPadRegion"]');
  const to = root.querySelector('.crop[data-region="displayRegion"]');
  if (!canvas || !from || !to) return;
  const { context, width } = sizeCanvas(canvas);
  if (width === 0) return;
  const box = canvas.getBoundingClientRect();
  const a = from.getBoundingClientRect();
  const b = to.getBoundingClientRect();
  context.save();
  context.setLineDash([3, 3]);
  context.globalAlpha = 0.58;
  context.strokeStyle = colour('--region');
  context.lineWidth = 1;
  for (const [y1, y2] of [
    [a.top, b.top],
    [a.bottom, b.bottom],
  ]) {
    context.beginPath();
    context.moveTo(a.right - box.left, y1 - box.top);
    context.lineTo(b.left - box.left, y2 - box.top);
    context.stroke();
  }
  context.restore();
}

function layoutAbsolute() {
  const root = document.querySelector('.diagram');
  if (!root || root.clientWidth === 0 || !state) return;
  const settings = settingsOf(state);
  const displays = displaysOf(state);
  const index = displays.findIndex((display) => display?.id === settings.display);
  if (index < 0) return;
  const screen = displays[index];
  const labels = root.parentElement?.querySelector('.screen-name');
  if (labels) labels.textContent = nameOf(screen) || t('display');

  root.style.paddingBottom = '0px';
  const W = Math.min(278, root.clientWidth / 2 - 42);
  const H = root.clientHeight - 28;
  const { frames, scale, offset } = displayLayout(displays, W, H, false);
  const frame = frames[index];
  root.style.paddingBottom = px(-2 * offset);
  const G = H + 2 * offset;
  const shorter = Math.min(frame.width, frame.height);
  const screenScale =
    shorter * scale < tinyScreen
      ? Math.max(scale, Math.min(editableScreen / shorter, W / frame.glassWidth, G / (frame.glassHeight + 2 * frame.stand)))
      : scale;
  const monitor = root.querySelector('.stage.monitor');
  drawFrame(frame, monitor, screenScale);

  const A = tabletAspect(state);
  const bezel = Number(state.bezel) > 0 ? Number(state.bezel) : 0;
  const radius = Number(state.radius) > 0 ? Number(state.radius) : 0;
  const portrait = settings.orientation === 'portrait';
  const inset = bezel / (1 + 2 * bezel);
  const studioWidth = Math.min(W, H / (1 / studioGlass + studioStand));
  const L = (studioWidth * panelShare * 0.5) / (1 - (2 * inset) / A);
  const device = portrait ? fit(L / A, G, 1 / A) : fit(L, G, A);
  const s = L / A / (1 + 2 * bezel);
  const tablet = root.querySelector('.stage.tablet');
  tablet.className = `stage tablet ${portrait ? 'portrait' : 'landscape'}`;
  tablet.style.width = px(device.width);
  tablet.style.height = px(device.height);
  tablet.style.setProperty('--bezel', px(bezel * s));
  tablet.style.setProperty('--radius', px(radius * s));

  for (const name of regionNames) {
    const crop = root.querySelector(`.crop[data-region="${name}"]`);
    if (drag?.crop === crop) continue;
    placeCrop(crop, regionOf(name));
  }
  drawConnectors(root);
}

function layoutRelative() {
  const preview = byId('relative-preview');
  if (!preview || !state) return;
  const displays = desktopOrder(displaysOf(state));
  const group = preview.querySelector('.relative-displays');
  const labels = preview.querySelector('.relative-labels');
  if (!group || !labels) return;
  if (displays.length === 0) {
    group.replaceChildren();
    labels.replaceChildren();
    relativeDisplaysJson = null;
    return;
  }
  if (group.clientWidth === 0) return;
  const path = preview.querySelector('.motion-path');
  const height = path.clientHeight - 24;
  const { frames, scale, offset, gap } = displayLayout(displays, Math.min(group.clientWidth - 8, 420), height, true);
  preview.style.setProperty('--panel-offset', px(offset));
  preview.style.setProperty('--display-gap', px(gap));
  const column = preview.querySelector('.relative-tablet');
  const A = tabletAspect(state);
  const ratio = settingsOf(state).orientation === 'portrait' ? 1 / A : A;
  const square = Math.min(112, height + 2 * offset, column.clientWidth);
  const device = fit(square, square, ratio);
  const art = preview.querySelector('.relative-device');
  art.style.width = px(device.width);
  art.style.height = px(device.height);

  const json = JSON.stringify(displays);
  if (json !== relativeDisplaysJson) {
    relativeDisplaysJson = json;
    group.replaceChildren(
      ...displays.map((display) => {
        const element = document.createElement('div');
        element.className = 'relative-display';
        element.title = `${nameOf(display) || t('display')} · ${display.width} × ${display.height}`;
        const panel = document.createElement('div');
        panel.className = 'panel';
        const stand = document.createElement('div');
        stand.className = 'stand';
        element.append(panel, stand);
        return element;
      }),
    );
    labels.replaceChildren(
      ...displays.map((display) => {
        const label = document.createElement('span');
        label.className = 'relative-label';
        label.textContent = nameOf(display) || t('display');
        return label;
      }),
    );
  }
  frames.forEach((frame, i) => {
    const scaleOf = frame.minScale ?? scale;
    drawFrame(frame, group.children[i], scaleOf);
    labels.children[i].style.flexBasis = px(frame.glassWidth * scaleOf);
  });
}

function layout() {
  if (!state) return;
  if (settingsOf(state).pencilMappingMode === 'relative') layoutRelative();
  else layoutAbsolute();
}

function abandonDrag() {
  const ended = drag;
  drag = null;
  clearTimeout(ended.timer);
  if (ended.crop.hasPointerCapture?.(ended.pointerId)) ended.crop.releasePointerCapture(ended.pointerId);
}

// Takes a snapshot and draws it. A drag whose display, mode or orientation the snapshot changed ends here.
export function renderDiagram(snapshot) {
  const before = settingsOf(state);
  const after = settingsOf(snapshot);
  if (
    drag &&
    (after.display !== drag.display ||
      after.pencilMappingMode !== 'absolute' ||
      after.orientation !== before.orientation)
  )
    abandonDrag();
  state = snapshot;
  local = {};
  const model = tabletLabel(snapshot);
  for (const element of document.querySelectorAll('.tablet-name, .relative-model')) element.textContent = model;
  for (const element of document.querySelectorAll('.diagram, #relative-preview'))
    element.style.setProperty('--tablet-aspect', String(tabletAspect(snapshot)));
  const preview = byId('relative-preview');
  if (preview) preview.hidden = displaysOf(snapshot).length === 0;
  layout();
}

// Regions are edited only on the absolute drawing: in relative mode they mean nothing.
const editable = () => state !== null && settingsOf(state).pencilMappingMode !== 'relative';

function send(change) {
  postNative('crop', change);
}

function onPointerDown(event) {
  const crop = event.target instanceof Element ? event.target.closest('.diagram .crop') : null;
  if (!crop || event.button !== 0 || drag || !editable()) return;
  const region = crop.dataset.region;
  const start = regionOf(region);
  const panel = crop.closest('.panel');
  if (!start || !panel) return;
  event.preventDefault();
  crop.setPointerCapture(event.pointerId);
  drag = {
    crop,
    pointerId: event.pointerId,
    region,
    start: { ...start },
    display: settingsOf(state).display,
    handle: event.target.closest('[data-handle]')?.dataset.handle ?? 'move',
    pressX: event.clientX,
    pressY: event.clientY,
    change: null,
    timer: null,
  };
}

function onPointerMove(event) {
  if (!drag || event.pointerId !== drag.pointerId) return;
  const panel = drag.crop.closest('.panel');
  const box = panel.getBoundingClientRect();
  if (box.width === 0 || box.height === 0) return;
  const dx = (event.clientX - drag.pressX) / box.width;
  const dy = (event.clientY - drag.pressY) / box.height;
  drag.change = { start: drag.start, region: drag.region, display: drag.display, handle: drag.handle, dx, dy };
  placeCrop(drag.crop, previewCrop(drag.start, drag.handle, dx, dy));
  const root = drag.crop.closest('.diagram');
  if (root) drawConnectors(root);
  if (drag.timer === null) {
    const current = drag;
    current.timer = setTimeout(() => {
      current.timer = null;
      if (drag === current) send(current.change);
    }, sendEveryMs);
  }
}

function onLostCapture(event) {
  if (!drag || event.pointerId !== drag.pointerId) return;
  const ended = drag;
  drag = null;
  // The crop stays where it was let go until the snapshot that answers the last send.
  if (ended.timer !== null) {
    clearTimeout(ended.timer);
    send(ended.change);
  }
}

const arrowSteps = { ArrowRight: [1, 0], ArrowLeft: [-1, 0], ArrowDown: [0, 1], ArrowUp: [0, -1] };

function onKeyDown(event) {
  const crop = event.target instanceof Element ? event.target.closest('.diagram .crop') : null;
  const step = arrowSteps[event.key];
  if (!crop || !step || !editable()) return;
  event.preventDefault();
  const region = crop.dataset.region;
  const start = regionOf(region);
  if (!start) return;
  const handle = event.shiftKey ? 'bottomRight' : 'move';
  const dx = step[0] / 100;
  const dy = step[1] / 100;
  send({ start: { ...start }, region, display: settingsOf(state).display, handle, dx, dy });
  local[region] = previewCrop(start, handle, dx, dy);
  layout();
}

function drawCurve(exponent) {
  const canvas = byId('curve');
  if (!canvas || canvas.clientWidth === 0) return;
  const { context, width, height } = sizeCanvas(canvas);
  const inset = 12;
  const w = width - 2 * inset;
  const h = height - 2 * inset;
  const at = (input, output) => [inset + input * w, inset + (1 - output) * h];
  context.lineWidth = 0.75;
  context.strokeStyle = colour('--grid');
  context.beginPath();
  for (let k = 0; k < 5; k += 1) {
    const f = k / 4;
    context.moveTo(inset + f * w, inset);
    context.lineTo(inset + f * w, inset + h);
    context.moveTo(inset, inset + f * h);
    context.lineTo(inset + w, inset + f * h);
  }
  context.stroke();
  context.save();
  context.setLineDash([3, 3]);
  context.beginPath();
  context.moveTo(...at(0, 0));
  context.lineTo(...at(1, 1));
  context.stroke();
  context.restore();
  const points = curvePoints(exponent);
  context.lineWidth = 2;
  context.strokeStyle = colour('--region');
  context.beginPath();
  points.forEach(({ input, output }, i) => (i === 0 ? context.moveTo(...at(input, output)) : context.lineTo(...at(input, output))));
  context.stroke();
  context.lineWidth = 1.5;
  context.fillStyle = colour('--card');
  for (const { input, output } of [points[0], points.at(-1)]) {
    context.beginPath();
    context.arc(...at(input, output), 3, 0, 2 * Math.PI);
    context.fill();
    context.stroke();
  }
}

function drawSample(exponent) {
  const canvas = byId('stroke');
  if (!canvas || canvas.clientWidth === 0) return;
  const { context, width, height } = sizeCanvas(canvas);
  const outline = strokeOutline(exponent, width, height);
  context.fillStyle = colour('--text-primary');
  context.beginPath();
  outline.forEach((point, i) => (i === 0 ? context.moveTo(point.x, point.y) : context.lineTo(point.x, point.y)));
  context.closePath();
  context.fill();
}

// Redraws the response curve and the sample stroke for the exponent γ.
export function drawStroke(exponent) {
  const gamma = Number.isFinite(exponent) && exponent > 0 ? exponent : 1;
  drawCurve(gamma);
  drawSample(gamma);
}

// A window moved to a screen of another pixel density keeps the canvases sharp: each ratio is watched until it
// changes, then the next one.
function watchPixelRatio(redraw) {
  const ratio = matchMedia(`(resolution: ${window.devicePixelRatio || 1}dppx)`);
  ratio.addEventListener(
    'change',
    () => {
      redraw();
      watchPixelRatio(redraw);
    },
    { once: true },
  );
}

// Installs the observers and the pointer and keyboard handlers, once.
export function initDiagram(currentExponent) {
  if (started) return;
  started = true;
  if (typeof currentExponent === 'function') exponentOf = currentExponent;
  const preview = byId('relative-preview');
  if (preview && !preview.querySelector('.motion-path')) preview.innerHTML = relativeMarkup();
  // Their outer boxes: the layout itself moves the diagram's padding.
  const sizes = new ResizeObserver(() => layout());
  for (const element of [document.querySelector('.diagram'), preview])
    if (element) sizes.observe(element, { box: 'border-box' });
  const stroke = byId('stroke');
  if (stroke) new ResizeObserver(() => drawStroke(exponentOf())).observe(stroke, { box: 'device-pixel-content-box' });
  const redraw = () => {
    layout();
    drawStroke(exponentOf());
  };
  matchMedia('(prefers-color-scheme: dark)').addEventListener('change', redraw);
  watchPixelRatio(redraw);
  document.addEventListener('pointerdown', onPointerDown);
  document.addEventListener('pointermove', onPointerMove);
  document.addEventListener('lostpointercapture', onLostCapture);
  document.addEventListener('keydown', onKeyDown);
  drawStroke(exponentOf());
}
