// Run in the page while WebKit takes a screenshot: without GPU compositing the screenshot waits
// for the next paint, so a nearly transparent pixel keeps changing until it is in.
let pixel = document.getElementById('smoke-repaint');
if (!pixel) {
  pixel = document.createElement('div');
  pixel.id = 'smoke-repaint';
  pixel.style.cssText = 'position:fixed;left:0;top:0;width:1px;height:1px;pointer-events:none';
  document.body.append(pixel);
}
pixel.style.background =
  pixel.style.background === 'rgba(0, 0, 0, 0.01)' ? 'rgba(0, 0, 0, 0.02)' : 'rgba(0, 0, 0, 0.01)';
