#include "platform/browser/ClassicHtml.h"

namespace brevant {

QString classicInnerHtmlExpression()
{
    // Elements without content are written without a closing tag; the
    // contents of raw-text elements (scripts, styles) are written as they
    // are, since the engine does not escape them either. An attribute without
    // a value is written as its name alone.
    return QStringLiteral(R"JS((function (root) {
  if (!root) return '';
  var VOID = { AREA: 1, BASE: 1, BASEFONT: 1, BGSOUND: 1, BR: 1, COL: 1, EMBED: 1, FRAME: 1, HR: 1,
               IMG: 1, INPUT: 1, KEYGEN: 1, LINK: 1, META: 1, PARAM: 1, SOURCE: 1, TRACK: 1, WBR: 1 };
  var RAW = { SCRIPT: 1, STYLE: 1, XMP: 1, IFRAME: 1, NOEMBED: 1, NOFRAMES: 1, PLAINTEXT: 1, NOSCRIPT: 1 };
  var HTML_NS = 'http://www.w3.org/1999/xhtml';
  function text(s) {
    return s.replace(/&/g, '&amp;').replace(/\u00a0/g, '&nbsp;').replace(/</g, '&lt;').replace(/>/g, '&gt;');
  }
  function value(v) {
    if (/^[A-Za-z0-9_.:+\-]+$/.test(v)) return v;
    return '"' + v.replace(/&/g, '&amp;').replace(/\u00a0/g, '&nbsp;').replace(/"/g, '&quot;') + '"';
  }
  function element(node, out) {
    var html = node.namespaceURI === HTML_NS;
    var name = html ? node.localName.toUpperCase() : node.tagName;
    out.push('<' + name);
    for (var i = 0; i < node.attributes.length; i++) {
      var a = node.attributes[i];
      out.push(a.value === '' ? ' ' + a.name : ' ' + a.name + '=' + value(a.value));
    }
    out.push('>');
    if (html && VOID[name]) return;
    children(name === 'TEMPLATE' && node.content ? node.content : node, out, html && RAW[name]);
    out.push('</' + name + '>');
  }
  function children(parent, out, raw) {
    for (var c = parent.firstChild; c; c = c.nextSibling) {
      if (c.nodeType === 1) element(c, out);
      else if (c.nodeType === 3) out.push(raw ? c.data : text(c.data));
      else if (c.nodeType === 4) out.push('<![CDATA[' + c.data + ']]>');
      else if (c.nodeType === 7) out.push('<?' + c.target + ' ' + c.data + '>');
      else if (c.nodeType === 8) out.push('<!--' + c.data + '-->');
    }
  }
  var out = [];
  children(root, out, false);
  return out.join('');
})(document.documentElement))JS");
}

QString classicInnerHtmlScript()
{
    return classicInnerHtmlExpression() + QLatin1Char(';');
}

} // namespace brevant
