object F: TForm
  object R: TBrevia
    Page.Values = (100 1e30 100 2100 100 100 0)
    object B: TBVBand
      Size.Height = 1e300
      object L: TBVLabel
        FontSize = 50000
        Font.Height = -2147483648
        Size.Values = (20 20 -3000000 20)
      end
    end
  end
end
