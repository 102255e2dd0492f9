/*
    Draws the editor's images: the plug icon in its two link states and the word-mark.

        TambrelloImageGenerator [--font FONT_FILE] OUTPUT_FOLDER
            writes plugDisconnected.png, plugConnected.png and wordmark.png into OUTPUT_FOLDER

        TambrelloImageGenerator --preview PREVIEW_FILE IMAGE_FOLDER
            decodes the three PNGs in IMAGE_FOLDER and draws them the way the editor does, at
            the editor's size and on its background, so the artwork can be judged where it is used;
            also writes PREVIEW_FILE's name with "-zoom" added: its right-hand side magnified 3 times

    The word-mark's letters come from a font file loaded by path (not looked up among the
    installed fonts), so the output only depends on that file: DejaVu Sans Bold by default.
*/

#include <juce_core/juce_core.h>
#include <juce_events/juce_events.h>
#include <juce_graphics/juce_graphics.h>

namespace
{
    constexpr int iconWidth = 700;
    constexpr int iconHeight = 702;
    constexpr int wordmarkWidth = 200;
    constexpr int wordmarkHeight = 51;

    // The editor shows the icon about 40 px high, i.e. at 1/17.5 of its size: the outline has to
    // be this thick to stay about two pixels wide there.
    constexpr float outlineThickness = 32.0f;
    constexpr float cableThickness = 56.0f;

    // The editor's image component scales with bilinear sampling and no averaging, so at 1/17.5
    // each screen pixel picks one spot of the image and hard edges come out jagged. A Gaussian blur
    // gives those spots in-between values at the edges, i.e. smooth edges on screen. A deviation of
    // 5 px would match a screen pixel's footprint (a 17.5 px box); a little less keeps the image
    // itself from looking blurred when it is shown larger.
    constexpr float edgeSoftening = 4.0f;

    const juce::Colour outlineColour (0xff1c2124);
    const juce::Colour disconnectedColour (0xffff8c1a);
    const juce::Colour connectedColour (0xff38c95a);
    const juce::Colour prongColour (0xffd9dfe3);
    const juce::Colour wordmarkTextColour (0xffeef2f4);

    // JUCE's default ResizableWindow background colour, which the editor fills itself with.
    const juce::Colour editorBackground (0xff323e44);

    const juce::String defaultFontFile ("/usr/share/fonts/truetype/dejavu/DejaVuSans-Bold.ttf");

    const juce::String disconnectedFileName ("plugDisconnected.png");
    const juce::String connectedFileName ("plugConnected.png");
    const juce::String wordmarkFileName ("wordmark.png");

    //==============================================================================
    /** The plug's parts, back to front; each gets its own outline so the joints stay visible. */
    struct PlugParts
    {
        juce::Path cable, neck, prongs, body;

        juce::Array<juce::Path*> backToFront() { return { &cable, &neck, &prongs, &body }; }
    };

    PlugParts createPlugParts()
    {
        constexpr float centreX = 350.0f;
        PlugParts parts;

        for (auto side : { -1.0f, 1.0f })
            parts.prongs.addRoundedRectangle (centreX + side * 92.0f - 33.0f, 40.0f, 66.0f, 200.0f, 16.0f);

        // A wide head that narrows towards the cable, like a moulded mains plug.
        constexpr float halfWidth = 180.0f, top = 200.0f, cornerRadius = 60.0f;
        constexpr float shoulderY = 410.0f, bottomY = 500.0f, bottomHalfWidth = 100.0f;

        juce::Path body;
        body.startNewSubPath (centreX - halfWidth + cornerRadius, top);
        body.lineTo (centreX + halfWidth - cornerRadius, top);
        body.quadraticTo (centreX + halfWidth, top, centreX + halfWidth, top + cornerRadius);
        body.lineTo (centreX + halfWidth, shoulderY);
        body.lineTo (centreX + bottomHalfWidth, bottomY);
        body.lineTo (centreX - bottomHalfWidth, bottomY);
        body.lineTo (centreX - halfWidth, shoulderY);
        body.lineTo (centreX - halfWidth, top + cornerRadius);
        body.quadraticTo (centreX - halfWidth, top, centreX - halfWidth + cornerRadius, top);
        body.closeSubPath();
        parts.body = body.createPathWithRoundedCorners (28.0f);

        parts.neck.addRoundedRectangle (centreX - 66.0f, 470.0f, 132.0f, 110.0f, 16.0f);

        // The cable drops out of the neck and curls away to the right.
        juce::Path cableLine;
        cableLine.startNewSubPath (centreX, 550.0f);
        cableLine.cubicTo (centreX, 660.0f, centreX + 170.0f, 670.0f, centreX + 260.0f, 590.0f);
        juce::PathStrokeType (cableThickness, juce::PathStrokeType::curved, juce::PathStrokeType::rounded)
            .createStrokedPath (parts.cable, cableLine);

        return parts;
    }

    /** Scales and moves the parts so that the whole icon, outline and softened edge included,
        sits centred in the image with a clear border, which keeps the image's edges transparent. */
    void fitIntoIcon (PlugParts& parts)
    {
        juce::Rectangle<float> bounds;

        for (auto* part : parts.backToFront())
            bounds = bounds.getUnion (part->getBounds());

        const auto border = outlineThickness + 4.0f * edgeSoftening;
        const auto available = juce::Rectangle<float> ((float) iconWidth, (float) iconHeight).reduced (border);
        const auto transform =
            juce::RectanglePlacement (juce::RectanglePlacement::centred).getTransformToFit (bounds, available);

        for (auto* part : parts.backToFront())
            part->applyTransform (transform);
    }

    juce::Image createPlugIcon (juce::Colour fillColour)
    {
        auto parts = createPlugParts();
        fitIntoIcon (parts);

        juce::Image image (juce::Image::ARGB, iconWidth, iconHeight, true);

        {
            juce::Graphics g (image);

            // Lit from the top left; one gradient across all coloured parts keeps them one object.
            const juce::ColourGradient shading (fillColour.brighter (0.3f), 150.0f, 120.0f, fillColour.darker (0.15f),
                                                560.0f, 650.0f, false);
            const juce::PathStrokeType outline (outlineThickness * 2.0f, juce::PathStrokeType::curved,
                                                juce::PathStrokeType::rounded);

            for (auto* part : parts.backToFront())
            {
                g.setColour (outlineColour);
                g.strokePath (*part, outline);

                if (part == &parts.prongs)
                    g.setColour (prongColour);
                else
                    g.setGradientFill (shading);

                g.fillPath (*part);
            }
        }

        juce::ImageConvolutionKernel blur (1 + 2 * (int) std::ceil (3.0f * edgeSoftening));
        blur.createGaussianBlur (edgeSoftening);
        juce::Image softened (juce::Image::ARGB, iconWidth, iconHeight, true);
        blur.applyToImage (softened, image, softened.getBounds());

        return softened;
    }

    //==============================================================================
    juce::Image createWordmark (const juce::Font& font)
    {
        juce::Image image (juce::Image::ARGB, wordmarkWidth, wordmarkHeight, true);
        juce::Graphics g (image);

        juce::GlyphArrangement glyphs;
        glyphs.addLineOfText (font.withHeight (100.0f), "Tambrello", 0.0f, 0.0f);
        juce::Path text;
        glyphs.createPath (text);

        // Letters, a gap and the accent bar, as one block centred in the image. The bold face is
        // wider than the image allows at this height, so it is narrowed a little rather than made
        // smaller: the letters stay large enough to read at the editor's reduced size.
        constexpr float textHeight = 31.0f, gap = 5.0f, barHeight = 5.0f, sideMargin = 3.0f;
        const auto blockTop = ((float) wordmarkHeight - (textHeight + gap + barHeight)) * 0.5f;
        const auto natural = text.getBounds();
        const auto scaleY = textHeight / natural.getHeight();
        const auto scaleX = juce::jmin (scaleY, ((float) wordmarkWidth - 2.0f * sideMargin) / natural.getWidth());
        text.applyTransform (juce::AffineTransform::translation (-natural.getCentreX(), -natural.getY())
                                 .scaled (scaleX, scaleY)
                                 .translated ((float) wordmarkWidth * 0.5f, blockTop));

        g.setColour (wordmarkTextColour);
        g.fillPath (text);

        // The two link colours of the icon, as a thin rule under the name.
        const auto letters = text.getBounds();
        const juce::Rectangle<float> bar (letters.getX() + 1.0f, letters.getBottom() + gap, letters.getWidth() - 2.0f,
                                          barHeight);
        g.setGradientFill (
            juce::ColourGradient (disconnectedColour, bar.getX(), 0.0f, connectedColour, bar.getRight(), 0.0f, false));
        g.fillRoundedRectangle (bar, barHeight * 0.5f);

        return image;
    }

    //==============================================================================
    bool writePng (const juce::Image& image, const juce::File& file)
    {
        file.deleteFile();
        juce::FileOutputStream out (file);

        if (! out.openedOk() || ! juce::PNGImageFormat().writeImageToStream (image, out))
            return false;

        out.flush();
        return true;
    }

    juce::Image readPng (const juce::File& file)
    {
        juce::MemoryBlock data;

        if (! file.loadFileAsData (data))
            return {};

        // The same decoder as the editor's image cache, without the cache: that is keyed by the
        // data's address, which the next file's buffer may reuse.
        return juce::ImageFileFormat::loadFrom (data.getData(), data.getSize());
    }

    void describe (const juce::File& file)
    {
        const auto image = readPng (file);
        const auto corner = image.isValid() ? image.getPixelAt (0, 0) : juce::Colour();

        std::cout << file.getFileName() << ": " << image.getWidth() << " x " << image.getHeight()
                  << (image.hasAlphaChannel() ? " with alpha" : " without alpha") << ", corner alpha "
                  << (int) corner.getAlpha() << ", " << file.getSize() << " bytes" << std::endl;
    }

    int generate (const juce::File& folder, const juce::File& fontFile)
    {
        juce::MemoryBlock fontData;

        if (! fontFile.loadFileAsData (fontData))
        {
            std::cerr << "cannot read font file " << fontFile.getFullPathName() << std::endl;
            return 1;
        }

        auto typeface = juce::Typeface::createSystemTypefaceFor (fontData.getData(), fontData.getSize());

        if (typeface == nullptr)
        {
            std::cerr << "not a usable font: " << fontFile.getFullPathName() << std::endl;
            return 1;
        }

        if (! folder.createDirectory())
        {
            std::cerr << "cannot create " << folder.getFullPathName() << std::endl;
            return 1;
        }

        const std::pair<juce::String, juce::Image> outputs[] = {
            { disconnectedFileName, createPlugIcon (disconnectedColour) },
            { connectedFileName, createPlugIcon (connectedColour) },
            { wordmarkFileName, createWordmark (juce::Font (typeface)) }
        };

        for (const auto& [name, image] : outputs)
        {
            const auto file = folder.getChildFile (name);

            if (! writePng (image, file))
            {
                std::cerr << "cannot write " << file.getFullPathName() << std::endl;
                return 1;
            }

            describe (file);
        }

        return 0;
    }

    //==============================================================================
    /** Draws the images as the editor does: background fill, the icon through an ImageComponent's
        centred placement in its 100 x 40 box, the word-mark bottom-aligned in the right third. */
    int preview (const juce::File& previewFile, const juce::File& folder)
    {
        const auto disconnected = readPng (folder.getChildFile (disconnectedFileName));
        const auto connected = readPng (folder.getChildFile (connectedFileName));
        const auto wordmark = readPng (folder.getChildFile (wordmarkFileName));

        if (! disconnected.isValid() || ! connected.isValid() || ! wordmark.isValid())
        {
            std::cerr << "cannot decode the images in " << folder.getFullPathName() << std::endl;
            return 1;
        }

        constexpr int width = 500, height = 200;
        juce::Image image (juce::Image::RGB, width, height, true);
        juce::Graphics g (image);
        g.fillAll (editorBackground);

        // Where the editor puts its icon, and the other state just below for comparison.
        g.drawImage (disconnected, juce::Rectangle<int> (400, 24, 100, 40).toFloat(),
                     juce::RectanglePlacement::centred);
        g.drawImage (connected, juce::Rectangle<int> (400, 84, 100, 40).toFloat(), juce::RectanglePlacement::centred);

        const int left = 2 * width / 3;
        const juce::Rectangle<int> wordmarkArea (left, 0, juce::jmax (0, width - left - 5), juce::jmax (0, height - 5));
        g.drawImage (wordmark, wordmarkArea.toFloat(), juce::RectanglePlacement::yBottom);

        // Larger copies in the free space on the left, for detail.
        g.drawImage (disconnected, juce::Rectangle<float> (10.0f, 10.0f, 120.0f, 120.0f),
                     juce::RectanglePlacement::centred);
        g.drawImage (connected, juce::Rectangle<float> (140.0f, 10.0f, 120.0f, 120.0f),
                     juce::RectanglePlacement::centred);
        g.drawImageAt (wordmark, 10, 140);

        previewFile.deleteFile();

        if (! writePng (image, previewFile))
        {
            std::cerr << "cannot write " << previewFile.getFullPathName() << std::endl;
            return 1;
        }

        // The editor's right-hand side magnified without smoothing, to judge single pixels.
        constexpr int zoom = 3;
        const juce::Rectangle<int> detail (320, 0, width - 320, height);
        juce::Image magnified (juce::Image::RGB, detail.getWidth() * zoom, detail.getHeight() * zoom, true);
        {
            juce::Graphics mg (magnified);
            mg.setImageResamplingQuality (juce::Graphics::lowResamplingQuality);
            mg.drawImageTransformed (image.getClippedImage (detail), juce::AffineTransform::scale ((float) zoom));
        }

        const auto magnifiedFile = previewFile.getSiblingFile (previewFile.getFileNameWithoutExtension() + "-zoom.png");

        if (! writePng (magnified, magnifiedFile))
        {
            std::cerr << "cannot write " << magnifiedFile.getFullPathName() << std::endl;
            return 1;
        }

        std::cout << "preview written to " << previewFile.getFullPathName() << ", magnified detail to "
                  << magnifiedFile.getFullPathName() << std::endl;
        return 0;
    }

    int run (const juce::StringArray& args)
    {
        const auto cwd = juce::File::getCurrentWorkingDirectory();

        if (args.size() == 3 && args[0] == "--preview")
            return preview (cwd.getChildFile (args[1]), cwd.getChildFile (args[2]));

        if (args.size() == 3 && args[0] == "--font")
            return generate (cwd.getChildFile (args[2]), cwd.getChildFile (args[1]));

        if (args.size() == 1 && ! args[0].startsWith ("--"))
            return generate (cwd.getChildFile (args[0]), juce::File (defaultFontFile));

        std::cerr << "usage: TambrelloImageGenerator [--font FONT_FILE] OUTPUT_FOLDER\n"
                     "       TambrelloImageGenerator --preview PREVIEW_FILE IMAGE_FOLDER"
                  << std::endl;
        return 2;
    }
}

//==============================================================================
int main (int argc, char* argv[])
{
    juce::StringArray args;

    for (int i = 1; i < argc; ++i)
        args.add (argv[i]);

    const auto result = run (args);

    // The font engine's shared state is deleted at shutdown; a console program has to ask.
    juce::DeletedAtShutdown::deleteAll();
    return result;
}
